// File number 1 read field by field: its bytes, the end test, and the one set of field rules.
#include "runtime/field_read.hpp"

// A field is taken in one of three ways, each giving the same value:
// - cut_buffered_field, before a byte is fetched: an unquoted field that
//   begins and ends in the buffer is cut straight out of it;
// - read_field_by_bytes, which fetches the first byte (filling the buffer
//   when it is used up), then cut_unquoted_field: the same cut, or a field
//   begun from the buffer and read on byte by byte past its end;
// - the byte-by-byte read (read_quoted, read_unquoted) where the cut cannot
//   decide: a quoted field, a dropped byte, a CR at the buffer's end, a
//   character device.
// role_of holds the field rules that all three follow.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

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
[[gnu::always_inline]] inline std::string_view field_value(std::string_view collected) {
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

// The largest special byte other than the comma. Each special byte is a
// comma or a byte no greater than it, which the marking below relies on.
constexpr unsigned char last_special_control = [] {
  unsigned char last = 0;
  for (const char byte : special_bytes) {
    if (byte != ',') {
      last = std::max(last, static_cast<unsigned char>(byte));
    }
  }
  return last;
}();
static_assert(last_special_control < ',');

// One bit of special_bits for each byte of the buffer.
static_assert(std::tuple_size_v<decltype(InputFile::buffer)> ==
              64 * std::tuple_size_v<decltype(InputFile::special_bits)>);

// Marks, a bit each, the bytes of a freshly filled buffer that may end a
// field: every comma and every byte no greater than a Ctrl-Z, which takes in
// each special byte, so that the cut finds where a field ends without
// looking at its bytes one by one. No bit is set past the bytes the buffer
// holds.
void mark_special_bytes(InputFile& file) {
  constexpr std::size_t word_bits = 64;
  const auto* const data = reinterpret_cast<const char*>(file.buffer.data());
  for (std::size_t word = 0; word < file.special_bits.size(); ++word) {
    const char* const bytes = data + word * word_bits;
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    constexpr std::size_t group_bytes = 16;
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i control = _mm_set1_epi8(static_cast<char>(last_special_control));
    for (std::size_t group = 0; group < word_bits / group_bytes; ++group) {
      const __m128i group_data =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + group * group_bytes));
      const __m128i hits =
          _mm_or_si128(_mm_cmpeq_epi8(group_data, comma),
                       _mm_cmpeq_epi8(_mm_min_epu8(group_data, control), group_data));
      bits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hits))}
              << (group * group_bytes);
    }
#else
    for (std::size_t i = 0; i < word_bits; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == ',' || byte <= last_special_control) {
        bits |= std::uint64_t{1} << i;
      }
    }
#endif
    const std::size_t first = word * word_bits;
    if (file.valid <= first) {
      bits = 0;
    } else if (file.valid - first < word_bits) {
      bits &= (std::uint64_t{1} << (file.valid - first)) - 1;
    }
    file.special_bits[word] = bits;
  }
}

// The offset of the first byte at or after `from` whose role is not `kept`,
// or the end of what the buffer holds. A marked byte that joins the field
// after all (a TAB, another control byte) is passed over.
[[gnu::always_inline]] inline std::size_t next_special_byte(const InputFile& file,
                                                            std::size_t from) {
  constexpr std::size_t word_bits = 64;
  const auto* const data = reinterpret_cast<const char*>(file.buffer.data());
  std::size_t word = from / word_bits;
  if (word == file.special_bits.size()) {
    return file.valid;
  }
  std::uint64_t bits = file.special_bits[word] & (~std::uint64_t{0} << (from % word_bits));
  for (;;) {
    while (bits == 0) {
      if (++word == file.special_bits.size()) {
        return file.valid;
      }
      bits = file.special_bits[word];
    }
    const std::size_t at = word * word_bits + static_cast<std::size_t>(std::countr_zero(bits));
    if (role_of(data[at]) != Role::kept) [[likely]] {
      return at;
    }
    bits &= bits - 1;
  }
}

// The next byte of file number 1 when the buffer must be filled first or the
// data may end here.
[[gnu::noinline]] std::optional<char> fetch_slow(Runtime& rt, InputFile& file) {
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
    if (!file.character_device) {
      mark_special_bytes(file);
    }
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

// The next byte of file number 1, or nothing at the end of the data. A byte
// in the buffer that is not a Ctrl-Z is the common case, taken in place
// (always inline: it runs for every byte that the cut does not take).
[[gnu::always_inline]] inline std::optional<char> fetch(Runtime& rt, InputFile& file) {
  if (!file.at_end && file.position < file.valid) [[likely]] {
    const char byte = static_cast<char>(file.buffer[file.position]);
    if (byte != ctrl_z) [[likely]] {
      ++file.position;
      return byte;
    }
  }
  return fetch_slow(rt, file);
}

// Gives the byte just fetched back, so that the next fetch delivers it again.
void unfetch(InputFile& file) {
  --file.position;
}

// Room for `count` more characters in `text`, within the longest text.
void make_room(Runtime& rt, const Text& text, std::size_t count) {
  if (count > max_text_length - text.size()) {
    rt.fatal_error(RunTimeError::out_of_string_space);
  }
}

void append(Runtime& rt, Text& text, char byte) {
  make_room(rt, text, 1);
  text += byte;
}

// The value of an unquoted field, made as its kept bytes come: leading
// blanks and TABs are never stored, trailing blanks are counted and stored
// only when another byte follows them, and after a leading double quote
// only the text up to the next one is stored. So the longest text is
// measured on the value alone, and what the value drops takes no memory
// however much of it the listing holds.
class UnquotedValue {
 public:
  explicit UnquotedValue(Text& value) : value_(value) { value_.clear(); }

  void add(Runtime& rt, char byte) {
    switch (state_) {
      case State::leading:
        if (byte == ' ' || byte == '\t') {
          return;
        }
        if (byte == '"') {
          state_ = State::quoted;
          return;
        }
        state_ = State::plain;
        break;
      case State::plain: break;
      case State::quoted:
        if (byte == '"') {
          state_ = State::closed;
        } else {
          append(rt, value_, byte);
        }
        return;
      case State::closed: return;
    }
    if (byte == ' ') {
      ++blanks_;
      return;
    }
    if (blanks_ != 0) {
      make_room(rt, value_, blanks_);
      value_.append(blanks_, ' ');
      blanks_ = 0;
    }
    append(rt, value_, byte);
  }

  void add(Runtime& rt, std::string_view bytes) {
    for (const char byte : bytes) {
      add(rt, byte);
    }
  }

 private:
  enum class State : std::uint8_t {
    leading,  // only blanks and TABs so far
    plain,    // the value is the text less its trailing blanks
    quoted,   // in the text after a leading quote
    closed,   // past the quote that ends it: the rest is dropped
  };
  Text& value_;
  State state_ = State::leading;
  std::size_t blanks_ = 0;  // blanks after the stored text, stored if more follows
};

// After a CR that ends a field: an LF right after it belongs to it.
void consume_lf(Runtime& rt, InputFile& file) {
  if (auto next = fetch(rt, file); next && *next != lf) {
    unfetch(file);
  }
}

// The quoted part of a field into `value`: every byte up to the closing
// quote or the end of the data, NUL bytes left out; then what may follow the
// closing quote.
void read_quoted(Runtime& rt, InputFile& file, Text& value) {
  value.clear();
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
    return;
  }
  if (*b == cr) {
    consume_lf(rt, file);
    return;
  }
  unfetch(file);
}

// The rest of an unquoted field, byte by byte from `b` on, after the bytes
// already added to `field`.
void read_unquoted(Runtime& rt, InputFile& file, std::optional<char> b, UnquotedValue& field) {
  bool after_dropped_lf = false;
  for (; b; b = fetch(rt, file)) {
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
    field.add(rt, byte);
  }
}

// `value` := `bytes`, in the storage `value` already has when it is large
// enough, as it is from field to field.
// The size handed to the operation is not used: when the storage grows,
// GCC 12's library hands it the new capacity instead (its bug 109703).
void set_text(Text& value, std::string_view bytes) {
  value.resize_and_overwrite(bytes.size(), [bytes](char* into, std::size_t) {
    std::memcpy(into, bytes.data(), bytes.size());
    return bytes.size();
  });
}

// How many bytes end a field at `stop`, the first byte of [.., end) whose
// role is not `kept`, when the cut may take it: 1 for a comma, 1 or 2 for a
// CR (with the LF after it) whose next byte is known and does not end the
// data; 0 when the byte-by-byte read must decide.
std::size_t field_end_bytes(const char* stop, const char* end) {
  switch (role_of(*stop)) {
    case Role::ends_field: return 1;
    case Role::ends_line:
      if (stop + 1 == end || role_of(stop[1]) == Role::ends_data) {
        return 0;
      }
      return stop[1] == lf ? 2 : 1;
    default: return 0;
  }
}

// How a cut out of the buffer went.
enum class Cut : std::uint8_t {
  taken,        // the field is cut and the position is past its end
  past_buffer,  // every byte to the end of the buffer joins the field
  undecided,    // the byte-by-byte read must decide where the field ends
};

// The field that begins at `begin` in the buffer, cut straight out of it
// when it ends there: at a comma, or at a CR whose next byte is in the
// buffer too and does not end the data, with no dropped byte and no end of
// the data before it. Nothing changes unless it is taken.
[[gnu::always_inline]] inline Cut cut_field_at(InputFile& file, std::size_t begin, Text& value) {
  const std::size_t stop = next_special_byte(file, begin);
  if (stop == file.valid) {
    return Cut::past_buffer;
  }
  const char* const data = reinterpret_cast<const char*>(file.buffer.data());
  const std::size_t consumed = field_end_bytes(data + stop, data + file.valid);
  if (consumed == 0) {
    return Cut::undecided;
  }
  set_text(value, field_value({data + begin, stop - begin}));
  file.position = stop + consumed;
  return Cut::taken;
}

// An unquoted field from the position on, where its first byte is: cut out
// of the buffer when it ends there, or begun from the buffer and read on
// byte by byte when it goes on past it. False, with nothing changed, when
// the byte-by-byte read must take it from its first byte.
bool cut_unquoted_field(Runtime& rt, InputFile& file, Text& value) {
  switch (cut_field_at(file, file.position, value)) {
    case Cut::taken: return true;
    case Cut::undecided: return false;
    case Cut::past_buffer: break;
  }
  const auto* const data = reinterpret_cast<const char*>(file.buffer.data());
  UnquotedValue field(value);
  // Added before the next fetch fills the buffer again.
  field.add(rt, {data + file.position, file.valid - file.position});
  file.position = file.valid;
  read_unquoted(rt, file, fetch(rt, file), field);
  return true;
}

// The most common case of all, taken before any byte is fetched: a field
// that begins and ends in the buffer, after the blanks before it. It
// changes nothing when it gives false.
bool cut_buffered_field(InputFile& file, Text& value) {
  if (file.at_end || file.character_device || !file.cut_from_buffer) {
    return false;
  }
  const char* const data = reinterpret_cast<const char*>(file.buffer.data());
  std::size_t begin = file.position;
  while (begin != file.valid && data[begin] == ' ') {
    ++begin;
  }
  if (begin == file.valid || data[begin] == '"') {
    return false;
  }
  return cut_field_at(file, begin, value) == Cut::taken;
}

// Every other field: its first byte fetched, the blanks before it passed
// over, then a quoted field, a cut or the byte-by-byte read.
[[gnu::noinline]] void read_field_by_bytes(Runtime& rt, InputFile& file, Text& value) {
  std::optional<char> b = fetch(rt, file);
  while (b && *b == ' ') {
    b = fetch(rt, file);
  }
  if (!b) {
    rt.fatal_error(RunTimeError::input_past_end_of_file);
  }
  if (*b == '"') {
    read_quoted(rt, file, value);
    return;
  }
  // Whether the field may be taken from the buffer is known once its first
  // byte is: it is given back for the cut, which starts from it.
  if (!file.character_device && file.cut_from_buffer) {
    unfetch(file);
    if (cut_unquoted_field(rt, file, value)) {
      return;
    }
    ++file.position;
  }
  UnquotedValue field(value);
  read_unquoted(rt, file, b, field);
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
  if (!cut_buffered_field(file, value)) {
    read_field_by_bytes(rt, file, value);
  }
}

Text read_field(Runtime& rt, CodeAddress where) {
  Text value;
  read_field(rt, value, where);
  return value;
}

}  // namespace huskal::runtime
