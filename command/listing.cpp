// The DIR listing as text: entry lines, heading and summary, from a directory's table.
#include "command/listing.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace huskal::command {
namespace {

// Turns a DirectoryTable into lines of text and passes them to a LineSink one by one.
// format_listing first derives the short names for the whole table, then picks and sorts indices
// instead of moving entries, so index i means the same entry in names, kinds, facts and short
// names. The append helpers add columns to the line that LineWriter holds, and ending that line
// sends it on. Counts and sizes are summed while entries are written, ready for the summary.
constexpr std::string_view crlf = "\r\n";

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

using DigitBuffer = std::array<char, 32>;
enum class Grouping : std::uint8_t { commas, none };

// The digits of `value`, with a comma every three unless told otherwise,
// written backwards from the end of `buffer`.
std::string_view digits_into(DigitBuffer& buffer, std::uint64_t value,
                             Grouping grouping = Grouping::commas) {
  // The largest 64-bit value takes 20 digits and 6 commas, 26 of the 32 characters, so the pointer
  // stays inside the buffer. The returned view points into that buffer and holds only until the
  // next call with it.
  char* end = buffer.data() + buffer.size();
  char* p = end;
  int in_group = 0;
  do {
    // The comma waits for a further digit, so 123456 gives 123,456 with none in front. The loop
    // tests at its end so that 0 still gives one digit.
    if (grouping == Grouping::commas && in_group == 3) {
      *--p = ',';
      in_group = 0;
    }
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
    ++in_group;
  } while (value != 0);
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

// The last two digits of `value`, the first as `lead` when it is 0.
void append_two_digits(std::string& out, unsigned value, char lead) {
  value %= 100;
  out += value < 10 ? lead : static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// "mm-dd-yy  hh:mma": the year of the century, and the hour on the 12-hour
// clock, blank-padded.
void append_date_time(std::string& out, const DosTime& t) {
  // The remainder of a negative year is negative, so 100 is added and the remainder taken again:
  // -1 gives 99, 2026 gives 26.
  const int year_of_century = (t.year % 100 + 100) % 100;
  // Hours 0 and 12 both show as 12 and differ only in the final letter: 0:05 becomes 12:05a and
  // 12:05 becomes 12:05p.
  const unsigned hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  append_two_digits(out, t.month, '0');
  out += '-';
  append_two_digits(out, t.day, '0');
  out += '-';
  append_two_digits(out, static_cast<unsigned>(year_of_century), '0');
  out += "  ";
  append_two_digits(out, hour12, ' ');
  out += ':';
  append_two_digits(out, t.minute, '0');
  out += t.hour < 12 ? 'a' : 'p';
}

void append_entry_line(std::string& out, std::string_view name83, EntryKind kind,
                       const EntryFacts& facts) {
  const dosnames::Parts83 parts = dosnames::split_83(name83);
  append_padded_right(out, parts.base, 8);
  out += ' ';
  append_padded_right(out, parts.ext, 3);
  if (kind == EntryKind::directory) {
    // 14 characters, the width given to a file's size below, so the dates line up in both cases.
    out += " <DIR>        ";
  } else {
    DigitBuffer digits;
    append_padded_left(out, digits_into(digits, facts.size_bytes), 14);
  }
  out += ' ';
  append_date_time(out, facts.modified);
}

// "1A2B-3C4D".
void append_serial(std::string& out, std::uint32_t serial) {
  constexpr std::string_view hex = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) {
    out += hex[(serial >> shift) & 0xF];
    // Shifts 28, 24, 20 and 16 give the first four digits, so the dash falls in the middle.
    if (shift == 16) {
      out += '-';
    }
  }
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
    if (directory.kinds[i] == EntryKind::not_shown || directory.names[i].starts_with('.') ||
        shown[i].view().empty()) {
      continue;
    }
    // The pattern is held against the short name, so a match with the long name alone does not
    // count.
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
    // memcmp compares bytes as unsigned, so those above 127 sort after the ASCII letters.
    return std::memcmp(shown[a].chars.data(), shown[b].chars.data(), shown[a].chars.size()) < 0;
  });
  return listed;
}

// Builds one line at a time in a buffer kept across lines, and hands it on.
class LineWriter {
 public:
  explicit LineWriter(LineSink& sink) : sink_(sink) { text_.reserve(128); }

  std::string& text() { return text_; }
  // The sink gets a view of text_, which is cleared right after, so it must copy what it wants to
  // keep.
  void end_line() {
    text_ += crlf;
    sink_.line(text_);
    text_.clear();
  }
  void line(std::string_view text) {
    text_ += text;
    end_line();
  }

 private:
  LineSink& sink_;
  std::string text_;
};

}  // namespace

// The name goes in first: when it is refused, kinds and facts have not grown and still match each
// other index by index.
bool DirectoryTable::add(std::string_view name, EntryKind kind, const EntryFacts& entry_facts) {
  if (!names.push_back(name)) {
    return false;
  }
  kinds.push_back(kind);
  facts.push_back(entry_facts);
  return true;
}

std::string with_commas(std::uint64_t value) {
  DigitBuffer digits;
  return std::string(digits_into(digits, value));
}

std::string format_entry_line(std::string_view name83, EntryKind kind, const EntryFacts& facts) {
  std::string line;
  append_entry_line(line, name83, kind, facts);
  return line;
}

bool format_listing(const DirectoryTable& directory, const ListingOptions& options,
                    LineSink& sink) {
  const std::vector<DotEntry> dots = options.layout == DirLayout::bare
                                         ? std::vector<DotEntry>{}
                                         : dot_entries(directory, options.pattern);
  const std::vector<dosnames::ShortName> shown = dosnames::short_names_compact(directory.names);
  const std::vector<std::uint32_t> listed = listed_order(directory, options.pattern, shown);
  LineWriter out(sink);

  if (options.layout == DirLayout::full) {
    out.line(" Volume in drive C has no label");
    out.text() += " Volume Serial Number is ";
    append_serial(out.text(), directory.serial);
    out.end_line();
    out.text() += " Directory of ";
    out.text() += directory.dos_path;
    out.end_line();
    out.end_line();
  }
  // The dot entries count as a match, so the full layout can succeed with no other entry listed.
  // The bare layout has none, so there an empty selection gives this message and false, which
  // run_dir turns into exit status 1.
  if (dots.empty() && listed.empty()) {
    out.line("File not found");
    return false;
  }

  for (const DotEntry& dot : dots) {
    append_entry_line(out.text(), dot.name, EntryKind::directory, {0, dot.modified});
    out.end_line();
  }
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  for (std::uint32_t i : listed) {
    const EntryKind kind = directory.kinds[i];
    if (options.layout == DirLayout::bare) {
      out.text() += shown[i].view();
    } else {
      append_entry_line(out.text(), shown[i].view(), kind, directory.facts[i]);
    }
    out.end_line();
    if (kind == EntryKind::file) {
      ++file_count;
      total_bytes += directory.facts[i].size_bytes;
    }
  }
  if (options.layout == DirLayout::full) {
    // One buffer serves all three numbers, since each is appended before the next is written over
    // it.
    DigitBuffer digits;
    append_padded_left(out.text(), digits_into(digits, file_count, Grouping::none), 9);
    out.text() += " file(s)";
    append_padded_left(out.text(), digits_into(digits, total_bytes), 14);
    out.text() += " bytes";
    out.end_line();
    // 9 columns, the 8 of the file(s) text and 14 more make 31, so the free bytes end under the
    // total unless a number outgrows its width.
    append_padded_left(out.text(), digits_into(digits, directory.free_bytes), 31);
    out.text() += " bytes free";
    out.end_line();
  }
  return true;
}

}  // namespace huskal::command
