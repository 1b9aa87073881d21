// The DIR listing as text: entry lines, heading and summary, from a directory's description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosnames/dosnames.hpp"

namespace huskal::command {

// A modification time as the listing shows it, already in local time.
struct DosTime {
  int year = 1980;  // e.g. 2026
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;     // 0 to 23
  int minute = 0;   // 0 to 59
  bool operator==(const DosTime&) const = default;
};

enum class EntryKind : std::uint8_t { file, directory, not_shown };

// One entry of a directory as read from it, under its long name.
struct RawEntry {
  std::string name;
  EntryKind kind = EntryKind::not_shown;
  std::uint64_t size_bytes = 0;
  DosTime modified;
};

// All that a listing is made from. `dot` and `dotdot` are absent at the root.
struct DirectoryInfo {
  std::string dos_path;  // C:\HOME\ANNA\SOUNDS
  std::uint32_t serial = 0;
  std::uint64_t free_bytes = 0;
  std::optional<DosTime> dot;
  std::optional<DosTime> dotdot;
  std::vector<RawEntry> entries;  // every entry but . and ..
};

// The size and time of one entry in 16 bytes, for directories of millions.
struct EntryFacts {
  std::uint64_t size_bytes = 0;
  std::int32_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
};

// The same as DirectoryInfo in a compact form: the long names in one arena,
// and the facts and kinds of entry i at index i.
struct DirectoryTable {
  std::string dos_path;
  std::uint32_t serial = 0;
  std::uint64_t free_bytes = 0;
  std::optional<DosTime> dot;
  std::optional<DosTime> dotdot;
  dosnames::NameArena names;
  std::vector<EntryFacts> facts;
  std::vector<EntryKind> kinds;

  void add(std::string_view name, EntryKind kind, std::uint64_t size_bytes,
           const DosTime& modified);
};

// An entry under its shown 8.3 name.
struct ShownEntry {
  std::string name83;
  EntryKind kind = EntryKind::file;
  std::uint64_t size_bytes = 0;
  DosTime modified;
};

// 1234567 gives "1,234,567".
std::string with_commas(std::uint64_t value);

// One entry line without its line end, in the columns of the classic layout.
std::string format_entry_line(const ShownEntry& entry);

// The entries that a pattern lists, in listing order: . and .., then the
// directories, then the files, each group by shown name in byte order.
// Hidden names and entries that are not files or directories are left out.
std::vector<ShownEntry> listed_entries(const DirectoryInfo& directory, std::string_view pattern,
                                       bool with_dot_entries);

struct ListingOptions {
  std::string pattern = "*.*";
  bool bare = false;  // names only: no heading, no summary, no . and ..
};

struct Listing {
  std::string text;    // every line ends with CR LF
  bool found = false;  // false when the pattern matched nothing ("File not found")
};

Listing format_listing(const DirectoryInfo& directory, const ListingOptions& options);

struct WrittenListing {
  bool found = false;    // as in Listing
  bool written = false;  // false when a write to the descriptor failed
};

// The same listing written to `fd` in blocks as it is formatted, so that
// the whole text is never held at once.
WrittenListing write_listing(const DirectoryTable& directory, const ListingOptions& options,
                             int fd);

}  // namespace huskal::command
