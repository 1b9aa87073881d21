// The DIR listing as text: entry lines, heading and summary, from a directory's description.
#include "command/listing.hpp"

#include <algorithm>
#include <cstdio>

#include "dosnames/dosnames.hpp"

namespace huskal::command {
namespace {

constexpr std::string_view crlf = "\r\n";

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Right-aligned to end at `width`; a wider text simply takes more columns.
std::string pad_left(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
  return out;
}

std::string format_date_time(const DosTime& t) {
  const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2d:%02d%c", t.month, t.day, t.year % 100,
                hour12, t.minute, t.hour < 12 ? 'a' : 'p');
  return text;
}

}  // namespace

std::string with_commas(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string format_entry_line(const ShownEntry& entry) {
  const dosnames::Parts83 parts = dosnames::split_83(entry.name83);
  std::string line = pad_right(parts.base, 8) + ' ' + pad_right(parts.ext, 3);
  if (entry.kind == EntryKind::directory) {
    line += " <DIR>        ";
  } else {
    line += pad_left(with_commas(entry.size_bytes), 14);
  }
  line += ' ';
  line += format_date_time(entry.modified);
  return line;
}

std::vector<ShownEntry> listed_entries(const DirectoryInfo& directory, std::string_view pattern,
                                       bool with_dot_entries) {
  std::vector<std::string> long_names;
  long_names.reserve(directory.entries.size());
  for (const RawEntry& entry : directory.entries) long_names.push_back(entry.name);
  std::vector<std::string> shown = dosnames::short_names(long_names);

  std::vector<ShownEntry> dots;
  if (with_dot_entries) {
    if (directory.dot && dosnames::wildcard_match(pattern, ".")) {
      dots.push_back({".", EntryKind::directory, 0, *directory.dot});
    }
    if (directory.dotdot && dosnames::wildcard_match(pattern, "..")) {
      dots.push_back({"..", EntryKind::directory, 0, *directory.dotdot});
    }
  }

  std::vector<ShownEntry> listed;
  for (std::size_t i = 0; i < directory.entries.size(); ++i) {
    const RawEntry& entry = directory.entries[i];
    if (entry.kind == EntryKind::not_shown || entry.name.starts_with('.')) continue;
    if (!dosnames::wildcard_match(pattern, shown[i])) continue;
    listed.push_back({std::move(shown[i]), entry.kind, entry.size_bytes, entry.modified});
  }
  std::sort(listed.begin(), listed.end(), [](const ShownEntry& a, const ShownEntry& b) {
    const bool a_dir = a.kind == EntryKind::directory;
    const bool b_dir = b.kind == EntryKind::directory;
    if (a_dir != b_dir) return a_dir;
    return a.name83 < b.name83;
  });
  dots.insert(dots.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
  return dots;
}

Listing format_listing(const DirectoryInfo& directory, const ListingOptions& options) {
  const std::vector<ShownEntry> entries =
      listed_entries(directory, options.pattern, /*with_dot_entries=*/!options.bare);
  Listing listing;
  listing.found = !entries.empty();
  std::string& out = listing.text;
  out.reserve(64 * (entries.size() + 8));

  if (!options.bare) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%04X-%04X", static_cast<unsigned>(directory.serial >> 16),
                  static_cast<unsigned>(directory.serial & 0xFFFF));
    out += " Volume in drive C has no label";
    out += crlf;
    out += " Volume Serial Number is ";
    out += serial;
    out += crlf;
    out += " Directory of ";
    out += directory.dos_path;
    out += crlf;
    out += crlf;
  }
  if (entries.empty()) {
    out += "File not found";
    out += crlf;
    return listing;
  }

  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  for (const ShownEntry& entry : entries) {
    out += options.bare ? entry.name83 : format_entry_line(entry);
    out += crlf;
    if (entry.kind == EntryKind::file) {
      ++file_count;
      total_bytes += entry.size_bytes;
    }
  }
  if (!options.bare) {
    out += pad_left(std::to_string(file_count), 9) + " file(s)" + pad_left(with_commas(total_bytes), 14) +
           " bytes";
    out += crlf;
    out += pad_left(with_commas(directory.free_bytes), 31) + " bytes free";
    out += crlf;
  }
  return listing;
}

}  // namespace huskal::command
