// 8.3 names: validity, DOS device names, short aliases for long names, DOS wildcards.
#pragma once

// Error style: nothing here fails or throws. A name that cannot be given a
// unique 8.3 name gets an empty one and is shown nowhere; an arena that is
// full says so in the answer of push_back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace huskal::dosnames {

inline constexpr std::size_t max_base_chars = 8;
inline constexpr std::size_t max_ext_chars = 3;

// A letter, a digit or one of $ % ' - _ @ ~ ` ! ( ) ^ # &.
[[nodiscard]] bool is_name_char(char c);

// True when `name` already is a valid 8.3 name, case aside: a base of 1 to 8
// name characters that is not a device name and does not begin with '-', and
// optionally one dot followed by an extension of 1 to 3 name characters. A
// name ending in a dot is not valid: it would be shown without its dot, as
// another file's name. A leading '-' would make the name an option to every
// program it is handed to.
[[nodiscard]] bool is_valid_83(std::string_view name);

// True for CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, case aside.
[[nodiscard]] bool is_device_name(std::string_view base);

// ASCII upper-casing; bytes above 127 stay as they are.
[[nodiscard]] std::string to_upper(std::string_view text);

// The base and the extension of a shown 8.3 name ("BOOM.VOC" gives "BOOM" and
// "VOC"). "." and ".." are bases without extension.
struct Parts83 {
  std::string_view base;
  std::string_view ext;
};
[[nodiscard]] Parts83 split_83(std::string_view name83);

// The shown 8.3 name ("BASE.EXT" or "BASE") of every long name of one
// directory, in the order given. Pass every entry of the directory except "."
// and ".." (hidden names and entries that are not listed take part too), so
// that any caller with the same names gets the same aliases. Valid 8.3 names
// keep their upper-cased selves, the first in byte order winning among names
// that differ only in case; every other name gets an alias ending in ~N,
// numbered in the byte order of the long names. The result is unique in the
// directory, case aside. Alias numbers go up to 9,999,999; a name left
// without a free alias (one of more than that many names that cut to the same
// alias base and extension, or a name past the first 2^32 - 2) gets an empty
// name.
[[nodiscard]] std::vector<std::string> short_names(std::span<const std::string> long_names);

// The shown 8.3 name of long_names[index] alone, the one short_names gives
// it. Only the names whose shown names can begin with the same character
// take part in working it out, so that one name of a large directory costs
// a pass over the names rather than the whole numbering.
[[nodiscard]] std::string short_name_of(std::span<const std::string> long_names, std::size_t index);

// A shown 8.3 name in a fixed 12 bytes, padded with NULs (no 8.3 name holds
// one), so that a million of them take 12 MB and compare as their bytes.
struct ShortName {
  std::array<char, 12> chars{};

  std::string_view view() const;
  bool operator==(const ShortName&) const = default;
};

// The long names of one directory, kept end to end in one block of
// characters with the end of each, instead of one heap text a name. It holds
// up to 4 GiB of names.
class NameArena {
 public:
  // False, and the arena left as it was, when the name does not fit.
  [[nodiscard]] bool push_back(std::string_view name);
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

// The same shown names as short_names, for names kept in an arena, in the
// compact form.
[[nodiscard]] std::vector<ShortName> short_names_compact(const NameArena& long_names);

// The index of the long name whose shown 8.3 name is `name83`, case aside.
[[nodiscard]] std::optional<std::size_t> find_long_name(std::span<const std::string> long_names,
                                                        std::string_view name83);

// DOS matching of a pattern with * and ? against a shown 8.3 name, case
// aside. Base and extension are matched separately: a * fills the rest of its
// part, a ? matches any character or none, and a pattern without a dot
// matches only names without an extension.
[[nodiscard]] bool wildcard_match(std::string_view pattern, std::string_view name83);

}  // namespace huskal::dosnames
