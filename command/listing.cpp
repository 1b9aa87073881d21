// The DIR listing as text: entry lines, heading and summary, from a directory's description.
#include "command/listing.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/system.hpp"

namespace huskal::command {
namespace {

constexpr std::string_view crlf = "\r\n";

// Blocks of about this size are written out as the listing is formatted.
constexpr std::size_t block_bytes = 64 * 1024;

// Where the listing's text goes: all of it into `text`, or, with a
// descriptor, through `text` in blocks. After a failed write nothing more
// is written.
class Output {
 public:
  explicit Output(std::string& text, int fd = -1) : text_(text), fd_(fd) {
    if (fd_ >= 0) {
      text_.reserve(block_bytes + 256);
    }
  }

  std::string& text() { return text_; }

  // Called after each line: hands on a full block.
  void line_done() {
    if (fd_ >= 0 && text_.size() >= block_bytes) {
      flush();
    }
  }

  bool finish() {
    if (fd_ >= 0) {
      flush();
    }
    return written_;
  }

 private:
  void flush() {
    if (written_ && !sys::write_all(fd_, text_)) {
      written_ = false;
    }
    text_.clear();
  }

  std::string& text_;
  int fd_;
  bool written_ = true;
};

void append_padded_right(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) {
    out.append(width - text.size(), ' ');
  }
}

// Right-aligned to end at `width`; a wider text simply takes more columns.
void append_padded_left(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) {
    out.append(width - text.size(), ' ');
  }
  out.append(text);
}

// The digits of `value` with commas, written backwards from the end of `buffer`.
std::string_view commas_into(std::array<char, 32>& buffer, std::uint64_t value) {
  char* end = buffer.data() + buffer.size();
  char* p = end;
  int in_group = 0;
  do {
    if (in_group == 3) {
      *--p = ',';
      in_group = 0;
    }
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    ++in_group;
  } while (value != 0);
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

void append_two_digits(std::string& out, unsigned value, char lead) {
  out += value < 10 ? lead : static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

void append_date_time(std::string& out, const EntryFacts& t) {
  const unsigned hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  const char half = t.hour < 12 ? 'a' : 'p';
  if (t.year >= 0 && t.month < 100 && t.day < 100 && t.minute < 100) {
    append_two_digits(out, t.month, '0');
    out += '-';
    append_two_digits(out, t.day, '0');
    out += '-';
    append_two_digits(out, static_cast<unsigned>(t.year % 100), '0');
    out += "  ";
    append_two_digits(out, hour12, ' ');
    out += ':';
    append_two_digits(out, t.minute, '0');
    out += half;
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2u:%02d%c", int{t.month}, int{t.day},
                t.year % 100, hour12, int{t.minute}, half);
  out += text;
}

EntryFacts facts_of(std::uint64_t size_bytes, const DosTime& t) {
  return {size_bytes,
          t.year,
          static_cast<std::uint8_t>(t.month),
          static_cast<std::uint8_t>(t.day),
          static_cast<std::uint8_t>(t.hour),
          static_cast<std::uint8_t>(t.minute)};
}

void append_entry_line(std::string& out, std::string_view name83, EntryKind kind,
                       const EntryFacts& facts) {
  const dosnames::Parts83 parts = dosnames::split_83(name83);
  append_padded_right(out, parts.base, 8);
  out += ' ';
  append_padded_right(out, parts.ext, 3);
  if (kind == EntryKind::directory) {
    out += " <DIR>        ";
  } else {
    std::array<char, 32> digits;
    append_padded_left(out, commas_into(digits, facts.size_bytes), 14);
  }
  out += ' ';
  append_date_time(out, facts);
}

struct DotEntry {
  std::string_view name;
  DosTime modified;
};

std::vector<DotEntry> dot_entries(const DirectoryTable& directory, std::string_view pattern) {
  std::vector<DotEntry> dots;
  if (directory.dot && dosnames::wildcard_match(pattern, ".")) {
    dots.push_back({".", *directory.dot});
  }
  if (directory.dotdot && dosnames::wildcard_match(pattern, "..")) {
    dots.push_back({"..", *directory.dotdot});
  }
  return dots;
}

// The indices of the entries that a pattern lists, in listing order: the
// directories, then the files, each group by shown name in byte order.
std::vector<std::uint32_t> listed_order(const DirectoryTable& directory, std::string_view pattern,
                                        const std::vector<dosnames::ShortName>& shown) {
  std::vector<std::uint32_t> listed;
  listed.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (directory.kinds[i] == EntryKind::not_shown || directory.names[i].starts_with('.')) {
      continue;
    }
    if (!dosnames::wildcard_match(pattern, shown[i].view())) {
      continue;
    }
    listed.push_back(static_cast<std::uint32_t>(i));
  }
  // NUL padding sorts a shorter name before every longer one it begins, as
  // a comparison of texts does.
  std::sort(listed.begin(), listed.end(), [&](std::uint32_t a, std::uint32_t b) {
    const bool a_dir = directory.kinds[a] == EntryKind::directory;
    const bool b_dir = directory.kinds[b] == EntryKind::directory;
    if (a_dir != b_dir) {
      return a_dir;
    }
    return std::memcmp(shown[a].chars.data(), shown[b].chars.data(), shown[a].chars.size()) < 0;
  });
  return listed;
}

DirectoryTable table_of(const DirectoryInfo& directory) {
  DirectoryTable table;
  table.dos_path = directory.dos_path;
  table.serial = directory.serial;
  table.free_bytes = directory.free_bytes;
  table.dot = directory.dot;
  table.dotdot = directory.dotdot;
  for (const RawEntry& entry : directory.entries) {
    table.add(entry.name, entry.kind, entry.size_bytes, entry.modified);
  }
  return table;
}

// Formats the whole listing into `out`; true when anything was listed.
bool emit_listing(const DirectoryTable& directory, const ListingOptions& options, Output& out) {
  const std::vector<DotEntry> dots =
      options.bare ? std::vector<DotEntry>{} : dot_entries(directory, options.pattern);
  const std::vector<dosnames::ShortName> shown = dosnames::short_names_compact(directory.names);
  const std::vector<std::uint32_t> listed = listed_order(directory, options.pattern, shown);
  std::string& text = out.text();

  if (!options.bare) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X-%04X", static_cast<unsigned>(directory.serial >> 16),
                  static_cast<unsigned>(directory.serial & 0xFFFF));
    text += " Volume in drive C has no label";
    text += crlf;
    text += " Volume Serial Number is ";
    text += serial;
    text += crlf;
    text += " Directory of ";
    text += directory.dos_path;
    text += crlf;
    text += crlf;
  }
  if (dots.empty() && listed.empty()) {
    text += "File not found";
    text += crlf;
    return false;
  }

  for (const DotEntry& dot : dots) {
    append_entry_line(text, dot.name, EntryKind::directory, facts_of(0, dot.modified));
    text += crlf;
    out.line_done();
  }
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  for (std::uint32_t i : listed) {
    const EntryKind kind = directory.kinds[i];
    if (options.bare) {
      text += shown[i].view();
    } else {
      append_entry_line(text, shown[i].view(), kind, directory.facts[i]);
    }
    text += crlf;
    out.line_done();
    if (kind == EntryKind::file) {
      ++file_count;
      total_bytes += directory.facts[i].size_bytes;
    }
  }
  if (!options.bare) {
    std::array<char, 32> digits;
    append_padded_left(text, std::to_string(file_count), 9);
    text += " file(s)";
    append_padded_left(text, commas_into(digits, total_bytes), 14);
    text += " bytes";
    text += crlf;
    append_padded_left(text, commas_into(digits, directory.free_bytes), 31);
    text += " bytes free";
    text += crlf;
  }
  return true;
}

}  // namespace

void DirectoryTable::add(std::string_view name, EntryKind kind, std::uint64_t size_bytes,
                         const DosTime& modified) {
  names.push_back(name);
  kinds.push_back(kind);
  facts.push_back(facts_of(size_bytes, modified));
}

std::string with_commas(std::uint64_t value) {
  std::array<char, 32> digits;
  return std::string(commas_into(digits, value));
}

std::string format_entry_line(const ShownEntry& entry) {
  std::string line;
  append_entry_line(line, entry.name83, entry.kind, facts_of(entry.size_bytes, entry.modified));
  return line;
}

std::vector<ShownEntry> listed_entries(const DirectoryInfo& directory, std::string_view pattern,
                                       bool with_dot_entries) {
  const DirectoryTable table = table_of(directory);
  std::vector<ShownEntry> entries;
  if (with_dot_entries) {
    for (const DotEntry& dot : dot_entries(table, pattern)) {
      entries.push_back({std::string(dot.name), EntryKind::directory, 0, dot.modified});
    }
  }
  const std::vector<dosnames::ShortName> shown = dosnames::short_names_compact(table.names);
  for (std::uint32_t i : listed_order(table, pattern, shown)) {
    const RawEntry& entry = directory.entries[i];
    entries.push_back({std::string(shown[i].view()), entry.kind, entry.size_bytes, entry.modified});
  }
  return entries;
}

Listing format_listing(const DirectoryInfo& directory, const ListingOptions& options) {
  Listing listing;
  Output out(listing.text);
  listing.found = emit_listing(table_of(directory), options, out);
  return listing;
}

WrittenListing write_listing(const DirectoryTable& directory, const ListingOptions& options,
                             int fd) {
  std::string block;
  Output out(block, fd);
  WrittenListing result;
  result.found = emit_listing(directory, options, out);
  result.written = out.finish();
  return result;
}

}  // namespace huskal::command
