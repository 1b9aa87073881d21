// The DIR listing as text: entry lines, heading and summary, from a directory's table.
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
  std::int32_t year = 1980;  // e.g. 2026
  std::uint8_t month = 1;    // 1 to 12
  std::uint8_t day = 1;      // 1 to 31
  std::uint8_t hour = 0;     // 0 to 23
  std::uint8_t minute = 0;   // 0 to 59
  bool operator==(const DosTime&) const = default;
};

enum class EntryKind : std::uint8_t { file, directory, not_shown };

// The size and time of one entry in 16 bytes, for directories of millions.
struct EntryFacts {
  std::uint64_t size_bytes = 0;
  DosTime modified;
};

// All that a listing is made from: the heading's facts, and every entry of
// the directory but . and .. (hidden ones and those not shown included, as
// they take part in the alias numbering), the long names in one arena and
// the kind and facts of entry i at index i. `dot` and `dotdot` are absent at
// the root.
struct DirectoryTable {
  std::string dos_path;  // C:\HOME\ANNA\SOUNDS
  std::uint32_t serial = 0;
  std::uint64_t free_bytes = 0;
  std::optional<DosTime> dot;
  std::optional<DosTime> dotdot;
  dosnames::NameArena names;
  std::vector<EntryKind> kinds;
  std::vector<EntryFacts> facts;

  // False when the names fill their arena (4 GiB of them).
  [[nodiscard]] bool add(std::string_view name, EntryKind kind, const EntryFacts& entry_facts);
};

// Receives the listing's text a line at a time, each line with its CR LF.
class LineSink {
 public:
  virtual void line(std::string_view text) = 0;

 protected:
  ~LineSink() = default;
};

// 1234567 gives "1,234,567".
[[nodiscard]] std::string with_commas(std::uint64_t value);

// One entry line without its line end, in the columns of the classic layout.
[[nodiscard]] std::string format_entry_line(std::string_view name83, EntryKind kind,
                                            const EntryFacts& facts);

// What a listing shows of each entry, and around the entries.
enum class DirLayout : std::uint8_t {
  full,  // the heading, . and .., entry lines, the summary
  bare,  // names only: no heading, no summary, no . and ..
};

struct ListingOptions {
  std::string pattern = "*.*";
  DirLayout layout = DirLayout::full;
};

// Hands the listing to `sink`, line by line: the heading, . and .., then the
// directories, then the files, each group by shown name in byte order, then
// the summary. Hidden names, entries that are not files or directories and
// names left without an 8.3 name are left out. False when the pattern matched nothing: the listing
// then says "File not found".
[[nodiscard]] bool format_listing(const DirectoryTable& directory, const ListingOptions& options,
                                  LineSink& sink);

}  // namespace huskal::command
