// File number 1 read field by field: its bytes, the end test, and the one set of field rules.
#include <array>
#include <cstdint>
#include <optional>

#include "runtime/input_file.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace huskal::runtime {

namespace {

constexpr char ctrl_z = 26;
constexpr char cr = 13;
constexpr char lf = 10;

// The field rules, for the byte-by-byte read and the cut straight out of the
// buffer alike: what a byte does to an unquoted field.
enum class Role : std::uint8_t {
  kept,        // joins the field
  ends_field,  // a comma: consumed, ends the field
  ends_line,   // a CR: consumed with an LF after it, ends the field
  dropped,     // an LF or a NUL: left out; a CR right after an LF is too
  ends_data,   // a Ctrl-Z from a disk file: nothing after it is read
};

constexpr Role role_of(char byte) {
  switch (byte) {
    case ',': return Role::ends_field;
    case cr: return Role::ends_line;
    case lf:
    case '\0': return Role::dropped;
    case ctrl_z: return Role::ends_data;
    default: return Role::kept;
  }
}

// The bytes whose role is not to join the field, in byte order: what the
// cut out of the buffer looks for.
constexpr std::size_t special_byte_count = [] {
  std::size_t count = 0;
  for (int byte = 0; byte < 256; ++byte) {
    count += role_of(static_cast<char>(byte)) != Role::kept ? 1 : 0;
  }
  return count;
}();
constexpr std::array<char, special_byte_count> special_bytes = [] {
  std::array<char, special_byte_count> bytes{};
  std::size_t n = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (role_of(static_cast<char>(byte)) != Role::kept) {
      bytes[n++] = static_cast<char>(byte);
    }
  }
  return bytes;
}();

// The value of an unquoted field from the bytes it collected: without
// leading blanks and TABs and without trailing blanks. A double quote at its
// start, once those are gone, makes the value the text between that quote
// and the next, or the end.
std::string_view field_value(std::string_view collected) {
  const char* first = collected.data();
  const char* const end = first + collected.size();
  while (first != end && (*first == ' ' || *first == '\t')) {
    ++first;
  }
  if (first != end && *first == '"') {
    const char* const open = first + 1;
    const char* close = open;
    while (close != end && *close != '"') {
      ++close;
    }
    return {open, static_cast<std::size_t>(close - open)};
  }
  const char* last = end;
  while (last != first && last[-1] == ' ') {
    --last;
  }
  return {first, static_cast<std::size_t>(last - first)};
}

// The next byte of file number 1, or nothing at the end of the data.
std::optional<char> fetch(Runtime& rt, InputFile& file) {
  if (file.at_end) {
    return std::nullopt;
  }
  if (file.position == file.valid) {
    // A character device is read one byte at a time, so that nothing is
    // taken from it that the field does not use.
    const std::size_t wanted = file.character_device ? 1 : file.buffer.size();
    auto got = rt.dos().read(file.handle, std::span(file.buffer).first(wanted));
    if (!got) {
      rt.fail(got.error(), access_refusal_error);
    }
    if (*got == 0) {
      file.at_end = true;
      return std::nullopt;
    }
    file.valid = *got;
    file.position = 0;
  }
  const char byte = static_cast<char>(file.buffer[file.position]);
  // A device's data has no end mark: Ctrl-Z is an ordinary byte there.
  if (role_of(byte) == Role::ends_data && !file.character_device) {
    file.at_end = true;
    return std::nullopt;
  }
  ++file.position;
  return byte;
}

// Gives the byte just fetched back, so that the next fetch delivers it again.
void unfetch(InputFile& file) {
  --file.position;
}

void append(Runtime& rt, Text& text, char byte) {
  if (text.size() == max_text_length) {
    rt.fatal_error(RunTimeError::out_of_string_space);
  }
  text += byte;
}

// After a CR that ends a field: an LF right after it belongs to it.
void consume_lf(Runtime& rt, InputFile& file) {
  if (auto next = fetch(rt, file); next && *next != lf) {
    unfetch(file);
  }
}

// The quoted part of a field: every byte up to the closing quote or the end
// of the data, NUL bytes left out; then what may follow the closing quote.
Text read_quoted(Runtime& rt, InputFile& file) {
  Text value;
  for (auto b = fetch(rt, file); b && *b != '"'; b = fetch(rt, file)) {
    if (*b != '\0') {
      append(rt, value, *b);
    }
  }
  auto b = fetch(rt, file);
  while (b && *b == ' ') {
    b = fetch(rt, file);
  }
  if (!b || *b == ',') {
    return value;
  }
  if (*b == cr) {
    consume_lf(rt, file);
    return value;
  }
  unfetch(file);
  return value;
}

// An unquoted field, byte by byte, from its first byte on.
Text read_unquoted(Runtime& rt, InputFile& file, char first) {
  Text collected;
  bool after_dropped_lf = false;
  for (std::optional<char> b = first; b; b = fetch(rt, file)) {
    const char byte = *b;
    const Role role = role_of(byte);
    if (role == Role::ends_field) {
      break;
    }
    if (role == Role::ends_line && !after_dropped_lf) {
      consume_lf(rt, file);
      break;
    }
    after_dropped_lf = byte == lf;
    if (role == Role::dropped || role == Role::ends_line) {
      continue;
    }
    // A Ctrl-Z comes here only from a device, as an ordinary byte.
    append(rt, collected, byte);
  }
  return Text(field_value(collected));
}

// The first byte in [begin, end) whose role is not `kept`, or end. Whole
// 16-byte groups are tested where they lie inside the buffer, whose end is
// `limit`, so that no byte outside it is read.
const char* find_special_byte(const char* begin, const char* end, const char* limit) {
  const char* at = begin;
#if defined(__SSE2__)
  __m128i wanted[special_byte_count];
  for (std::size_t i = 0; i < special_byte_count; ++i) {
    wanted[i] = _mm_set1_epi8(special_bytes[i]);
  }
  while (at < end && limit - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits = _mm_setzero_si128();
    for (const __m128i& byte : wanted) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, byte));
    }
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      const char* const hit = at + __builtin_ctz(static_cast<unsigned>(mask));
      return hit < end ? hit : end;
    }
    at += 16;
  }
#endif
  while (at < end && role_of(*at) == Role::kept) {
    ++at;
  }
  return at < end ? at : end;
}

// The common case, cut straight out of the buffer once the field's first
// byte has been fetched: the field ends at a comma, or at a CR whose next
// byte is in the buffer too and does not end the data, with no dropped byte
// and no end of the data before it. Then `value` is the field and the
// position is past its end; otherwise nothing changes and the result is
// false, and the byte-by-byte read takes the field.
bool cut_unquoted_field(InputFile& file, Text& value) {
  if (file.character_device || !file.cut_from_buffer || file.position == 0) {
    return false;
  }
  const char* const data = reinterpret_cast<const char*>(file.buffer.data());
  const char* const begin = data + file.position - 1;
  const char* const end = data + file.valid;
  const char* const stop = find_special_byte(begin, end, data + file.buffer.size());
  if (stop == end) {
    return false;
  }
  std::size_t consumed = 1;
  switch (role_of(*stop)) {
    case Role::ends_field: break;
    case Role::ends_line:
      if (stop + 1 == end || role_of(stop[1]) == Role::ends_data) {
        return false;
      }
      consumed = stop[1] == lf ? 2 : 1;
      break;
    default: return false;
  }
  value.assign(field_value({begin, static_cast<std::size_t>(stop - begin)}));
  file.position = static_cast<std::size_t>(stop - data) + consumed;
  return true;
}

}  // namespace

bool at_end_of_data(Runtime& rt, CodeAddress where) {
  rt.enter(where);
  InputFile& file = *rt.file1;
  if (!fetch(rt, file)) {
    return true;
  }
  unfetch(file);
  return false;
}

void read_field(Runtime& rt, Text& value, CodeAddress where) {
  rt.enter(where, RunTimeError::out_of_string_space);
  InputFile& file = *rt.file1;
  std::optional<char> b = fetch(rt, file);
  while (b && *b == ' ') {
    b = fetch(rt, file);
  }
  if (!b) {
    rt.fatal_error(RunTimeError::input_past_end_of_file);
  }
  if (*b == '"') {
    value = read_quoted(rt, file);
  } else if (!cut_unquoted_field(file, value)) {
    value = read_unquoted(rt, file, *b);
  }
}

Text read_field(Runtime& rt, CodeAddress where) {
  Text value;
  read_field(rt, value, where);
  return value;
}

}  // namespace huskal::runtime
