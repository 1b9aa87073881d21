// File number 1: the listing, opened for input, read field by field, closed and deleted.
#include "runtime/input_file.hpp"

#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace huskal::runtime {

namespace {

constexpr char ctrl_z = 26;
constexpr char cr = 13;
constexpr char lf = 10;

RunTimeError drive_query_error(const platform::Refusal&, std::uint8_t) {
  return RunTimeError::device_unavailable;
}

RunTimeError access_error(const platform::Refusal& refusal, std::uint8_t dos_major) {
  return access_denied_error(refusal.extended, dos_major);
}

RunTimeError find_error(const platform::Refusal&, std::uint8_t) {
  return RunTimeError::file_not_found;
}

RunTimeError delete_error(const platform::Refusal& refusal, std::uint8_t) {
  return refusal.code == platform::DosCode::access_denied ? RunTimeError::path_file_access_error
                                                          : RunTimeError::file_not_found;
}

// Completes a name to its full path, testing the drive first by asking for
// its free space.
std::string complete_name(Runtime& rt, std::string_view name) {
  platform::Dos& dos = rt.dos();
  const std::uint8_t drive = dos.current_drive();
  if (auto space = dos.free_space(drive); !space) {
    rt.fail(space.error(), drive_query_error);
  }
  auto directory = dos.current_directory(drive);
  if (!directory) {
    rt.fail(directory.error(), drive_query_error);
  }
  std::string prefix(1, static_cast<char>('A' + drive));
  prefix += ":\\";
  prefix += *directory;
  return full_path(prefix, name);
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
      rt.fail(got.error(), access_error);
    }
    if (*got == 0) {
      file.at_end = true;
      return std::nullopt;
    }
    file.valid = *got;
    file.position = 0;
  }
  const char byte = static_cast<char>(file.buffer[file.position]);
  if (byte == ctrl_z && !file.character_device) {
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
    if (auto next = fetch(rt, file); next && *next != lf) {
      unfetch(file);
    }
    return value;
  }
  unfetch(file);
  return value;
}

// The value of an unquoted field: without leading blanks and TABs and
// without trailing blanks. A double quote at its start, once those are
// gone, makes the value the text between that quote and the next.
Text trim_collected(const Text& collected) {
  const std::size_t first = collected.find_first_not_of(" \t");
  if (first == Text::npos) {
    return {};
  }
  if (collected[first] == '"') {
    const std::size_t close = collected.find('"', first + 1);
    return collected.substr(first + 1, close == Text::npos ? Text::npos : close - first - 1);
  }
  const std::size_t last = collected.find_last_not_of(' ');
  return collected.substr(first, last - first + 1);
}

Text read_unquoted(Runtime& rt, InputFile& file, char first) {
  Text collected;
  bool after_dropped_lf = false;
  for (std::optional<char> b = first; b; b = fetch(rt, file)) {
    const char byte = *b;
    if (byte == ',') {
      break;
    }
    if (byte == cr && !after_dropped_lf) {
      if (auto next = fetch(rt, file); next && *next != lf) {
        unfetch(file);
      }
      break;
    }
    after_dropped_lf = byte == lf;
    if (byte == lf || byte == cr || byte == '\0') {
      continue;
    }
    append(rt, collected, byte);
  }
  return trim_collected(collected);
}

// The control bytes of an unquoted field: a comma or a CR ends it, an LF or a
// NUL is dropped, a Ctrl-Z ends the data.
constexpr bool is_field_control(char byte) {
  return byte == ',' || byte == cr || byte == lf || byte == '\0' || byte == ctrl_z;
}

// The first control byte in [begin, end), or end. Whole 16-byte groups are
// tested where they lie inside the buffer, whose end is `limit`, so that no
// byte outside it is read.
const char* find_field_control(const char* begin, const char* end, const char* limit) {
  const char* at = begin;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr_byte = _mm_set1_epi8(cr);
  const __m128i lf_byte = _mm_set1_epi8(lf);
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(ctrl_z);
  while (at < end && limit - at >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, cr_byte)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf_byte), _mm_cmpeq_epi8(bytes, nul)),
                     _mm_cmpeq_epi8(bytes, eof)));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      const char* const hit = at + __builtin_ctz(static_cast<unsigned>(mask));
      return hit < end ? hit : end;
    }
    at += 16;
  }
#endif
  while (at < end && !is_field_control(*at)) {
    ++at;
  }
  return at < end ? at : end;
}

// The common case of the field read, cut straight out of the buffer once the
// field's first byte has been fetched: the field ends at a comma, or at a CR
// whose next byte is in the buffer too, with no LF, NUL or Ctrl-Z before it,
// and its value does not begin with a double quote. Then `value` is the field
// and the position is past its end; otherwise nothing changes and the result
// is false.
bool cut_unquoted_field(InputFile& file, Text& value) {
  if (file.character_device || file.position == 0) {
    return false;
  }
  const char* const data = reinterpret_cast<const char*>(file.buffer.data());
  const char* const begin = data + file.position - 1;
  const char* const end = data + file.valid;
  const char* const stop = find_field_control(begin, end, data + file.buffer.size());
  if (stop == end) {
    return false;
  }
  std::size_t consumed = 1;
  if (*stop == cr) {
    if (stop + 1 == end || stop[1] == ctrl_z) {
      return false;
    }
    if (stop[1] == lf) {
      consumed = 2;
    }
  } else if (*stop != ',') {
    return false;
  }
  const char* first = begin;
  while (first != stop && (*first == ' ' || *first == '\t')) {
    ++first;
  }
  if (first != stop && *first == '"') {
    return false;
  }
  const char* last = stop;
  while (last != first && last[-1] == ' ') {
    --last;
  }
  value.assign(first, last);
  file.position = static_cast<std::size_t>(stop - data) + consumed;
  return true;
}

}  // namespace

std::string full_path(std::string_view drive_and_directory, std::string_view name) {
  std::string path(drive_and_directory);
  if (!path.ends_with('\\')) {
    path += '\\';
  }
  path += name;
  for (char& c : path) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return path;
}

void open_input(Runtime& rt, std::string_view name, CodeAddress where) {
  rt.enter(where);
  std::string path = complete_name(rt, name);
  if (rt.file1) {
    rt.fatal_error(RunTimeError::file_already_open);
  }

  platform::Dos& dos = rt.dos();
  auto handle = dos.open_read(name);
  if (!handle) {
    rt.fail(handle.error(), open_refusal_error);
  }

  InputFile& file = rt.file1.emplace();
  file.handle = *handle;
  file.full_path = std::move(path);

  auto info = dos.device_info(file.handle);
  if (!info) {
    rt.fail(info.error(), access_error);
  }
  if (info->character_device) {
    file.character_device = true;
    if (auto raw = dos.set_raw_mode(file.handle); !raw) {
      rt.fatal_error(RunTimeError::device_io_error);
    }
  }
}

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

void close_input(Runtime& rt, CodeAddress where) {
  rt.enter(where);
  if (!rt.file1) {
    return;
  }
  const platform::Handle handle = rt.file1->handle;
  rt.file1.reset();
  if (auto closed = rt.dos().close(handle); !closed) {
    rt.fail(closed.error(), access_error);
  }
}

void delete_file(Runtime& rt, std::string_view name, CodeAddress where) {
  rt.enter(where);
  const std::string path = complete_name(rt, name);
  platform::Dos& dos = rt.dos();
  auto found = dos.find_files(name, 0);
  if (!found) {
    rt.fail(found.error(), find_error);
  }

  const std::size_t last_part = name.find_last_of("\\/:") + 1;  // npos + 1 is 0
  const std::string_view directory = name.substr(0, last_part);
  const std::string directory_path = path.substr(0, path.find_last_of('\\') + 1);
  for (const std::string& entry : *found) {
    const std::string entry_name = std::string(directory) + entry;
    const std::string entry_path = full_path(directory_path, entry);
    if (rt.file1 && rt.file1->full_path == entry_path) {
      rt.fatal_error(RunTimeError::file_already_open);
    }
    if (auto removed = dos.remove(entry_name); !removed) {
      rt.fail(removed.error(), delete_error);
    }
  }
}

}  // namespace huskal::runtime
