// 8.3 names: validity, DOS device names, short aliases for long names, DOS wildcards.
#include "dosnames/dosnames.hpp"

// Four entry points share one numbering, compute_short_names, so that every
// caller gives a name the same alias: short_names (DIR's listing) and
// short_names_compact (the same for names kept in an arena), short_name_of
// (one name, numbered among the names that begin alike) and find_long_name
// (the player's lookup of a shown name).

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace huskal::dosnames {
namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool all_name_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_name_char);
}

// What an alias is made of: the long name cleaned (blanks and leading dots
// dropped, a leading '-' and other characters that no 8.3 name holds turned
// into '_', letters upper-cased), its base being what comes before the last dot, without dots,
// and its extension the first three characters after it. No alias keeps more
// than six characters of the base, so only those are kept here.
struct AliasParts {
  std::array<char, 6> base{};
  std::size_t base_size = 0;
  std::array<char, max_ext_chars> ext{};
  std::size_t ext_size = 0;
};

char cleaned_char(char c) {
  return (c == '.' || is_name_char(c)) ? upper(c) : '_';
}

// Where an alias's base comes from in the long name: from the first
// character that is neither a blank nor a dot up to the last dot after it,
// which the cleaning keeps, or the end.
struct BaseRange {
  std::size_t first_kept;
  std::size_t last_dot;
};

BaseRange alias_base_range(std::string_view long_name) {
  std::size_t first_kept = long_name.find_first_not_of(" .");
  if (first_kept == std::string_view::npos) {
    first_kept = long_name.size();
  }
  std::size_t last_dot = long_name.rfind('.');
  if (last_dot == std::string_view::npos || last_dot < first_kept) {
    last_dot = long_name.size();
  }
  return {first_kept, last_dot};
}

AliasParts alias_parts(std::string_view long_name) {
  const auto [first_kept, last_dot] = alias_base_range(long_name);
  AliasParts parts;
  for (std::size_t i = first_kept; i < last_dot && parts.base_size < parts.base.size(); ++i) {
    const char c = long_name[i];
    if (c != ' ' && c != '.') {
      parts.base[parts.base_size++] = cleaned_char(c);
    }
  }
  if (parts.base_size > 0 && parts.base[0] == '-') {
    parts.base[0] = '_';
  }
  for (std::size_t i = last_dot + 1; i < long_name.size() && parts.ext_size < parts.ext.size();
       ++i) {
    const char c = long_name[i];
    if (c != ' ') {
      parts.ext[parts.ext_size++] = cleaned_char(c);
    }
  }
  return parts;
}

// The first character of every name a long name can be shown under: the
// first of its alias base, or the "~" of an alias with an empty base. A
// valid 8.3 name begins with it too, upper-cased.
char first_shown_char(std::string_view long_name) {
  const auto [first_kept, last_dot] = alias_base_range(long_name);
  for (std::size_t i = first_kept; i < last_dot; ++i) {
    if (const char c = long_name[i]; c != ' ' && c != '.') {
      const char kept = cleaned_char(c);
      return kept == '-' ? '_' : kept;
    }
  }
  return '~';
}

// The alias with number n of `digits` digits: the base cut so that it and
// "~n" fill at most 8, then the extension.
ShortName numbered_alias(const AliasParts& parts, unsigned n, std::size_t digits) {
  ShortName name;
  std::size_t size = std::min(parts.base_size, max_base_chars - 1 - digits);
  std::copy_n(parts.base.begin(), size, name.chars.begin());
  name.chars[size++] = '~';
  for (std::size_t i = digits; i > 0; --i, n /= 10) {
    name.chars[size + i - 1] = static_cast<char>('0' + n % 10);
  }
  size += digits;
  if (parts.ext_size > 0) {
    name.chars[size++] = '.';
    std::copy_n(parts.ext.begin(), parts.ext_size,
                name.chars.begin() + static_cast<std::ptrdiff_t>(size));
  }
  return name;
}

std::uint64_t hash_of(const ShortName& name) {
  std::uint64_t low = 0;
  std::uint32_t high = 0;
  std::memcpy(&low, name.chars.data(), sizeof low);
  std::memcpy(&high, name.chars.data() + sizeof low, sizeof high);
  std::uint64_t h = (low ^ (std::uint64_t{high} << 29)) * 0x9E3779B97F4A7C15u;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93u;
  return h ^ (h >> 32);
}

struct ShortNameHash {
  std::size_t operator()(const ShortName& name) const {
    return static_cast<std::size_t>(hash_of(name));
  }
};

// The shown names already given, as an open-addressing set of indices into
// the shown names: 4 bytes a slot, at most half of the slots in use.
class TakenSet {
 public:
  TakenSet(const std::vector<ShortName>& shown, std::size_t count) : shown_(shown) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) {
      capacity *= 2;
    }
    slots_.assign(capacity, empty);
    mask_ = capacity - 1;
  }

  // Adds entry `index` under its present shown name, unless that name is taken.
  bool insert(std::uint32_t index) {
    const ShortName& name = shown_[index];
    for (std::size_t slot = hash_of(name) & mask_;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == empty) {
        slots_[slot] = index;
        return true;
      }
      if (shown_[slots_[slot]] == name) {
        return false;
      }
    }
  }

 private:
  static constexpr std::uint32_t empty = UINT32_MAX;
  const std::vector<ShortName>& shown_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

ShortName upper_short_name(std::string_view valid_name) {
  ShortName name;
  // A valid name always fits; the loop's bound says so to the compiler too.
  for (std::size_t i = 0; i < name.chars.size() && i < valid_name.size(); ++i) {
    name.chars[i] = upper(valid_name[i]);
  }
  return name;
}

// The widest alias number: "~9999999" fills the whole base.
constexpr std::size_t max_alias_digits = max_base_chars - 1;

template <class Names>
std::vector<ShortName> compute_short_names(const Names& long_names) {
  // Indices are 4 bytes; names past those get no name (UINT32_MAX marks a
  // free slot of the taken set).
  const std::size_t count = std::min<std::size_t>(long_names.size(), UINT32_MAX - 1);
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::string_view(long_names[a]) < std::string_view(long_names[b]);
  });

  std::vector<ShortName> shown(long_names.size());
  TakenSet taken(shown, count);

  // Plain names first, so that no alias can take the name of a file that
  // already has a valid 8.3 name. The names still needing an alias are kept
  // at the front of `order`, still in byte order.
  std::size_t need_alias = 0;
  for (std::uint32_t i : order) {
    const std::string_view name = long_names[i];
    if (is_valid_83(name)) {
      shown[i] = upper_short_name(name);
      if (taken.insert(i)) {
        continue;
      }
    }
    order[need_alias++] = i;
  }
  order.resize(need_alias);

  // Counting up from 1 for every alias would be quadratic in a directory of
  // many similar names. The aliases with numbers of d digits are the base cut
  // to 7 - d characters, "~", the number and the extension, so every name
  // whose cut base and extension agree tries the same candidates in the same
  // order. A name once taken stays taken, so each such key remembers the
  // first number of its width that may still be free; the first free alias
  // found is the one that counting up from 1 would find.
  std::unordered_map<ShortName, unsigned, ShortNameHash> next_number;
  for (std::uint32_t i : order) {
    const AliasParts parts = alias_parts(long_names[i]);
    unsigned first = 1;
    bool found = false;
    for (std::size_t digits = 1; !found && digits <= max_alias_digits; ++digits, first *= 10) {
      // The key: the width's digit, the cut base, ".", the extension.
      ShortName key;
      const std::size_t kept = std::min(parts.base_size, max_base_chars - 1 - digits);
      key.chars[0] = static_cast<char>('0' + digits);
      std::copy_n(parts.base.begin(), kept, key.chars.begin() + 1);
      key.chars[kept + 1] = '.';
      std::copy_n(parts.ext.begin(), parts.ext_size,
                  key.chars.begin() + static_cast<std::ptrdiff_t>(kept + 2));
      unsigned& n = next_number.try_emplace(key, first).first->second;
      for (; n < first * 10; ++n) {
        shown[i] = numbered_alias(parts, n, digits);
        if (taken.insert(i)) {
          ++n;
          found = true;
          break;
        }
      }
    }
    if (!found) {
      shown[i] = ShortName{};
    }
  }
  return shown;
}

// One part of a name as DOS compares it: padded with blanks, * turned into ?.
template <std::size_t N>
std::array<char, N> padded_part(std::string_view part) {
  std::array<char, N> out;
  out.fill(' ');
  for (std::size_t i = 0; i < N && i < part.size(); ++i) {
    if (part[i] == '*') {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(i), out.end(), '?');
      break;
    }
    out[i] = upper(part[i]);
  }
  return out;
}

template <std::size_t N>
bool part_matches(std::string_view pattern, std::string_view name) {
  const auto want = padded_part<N>(pattern);
  const auto have = padded_part<N>(name);
  for (std::size_t i = 0; i < N; ++i) {
    if (want[i] != '?' && want[i] != have[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  return std::string_view("$%'-_@~`!()^#&").find(c) != std::string_view::npos;
}

bool is_valid_83(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > max_base_chars || !all_name_chars(base) ||
      base.front() == '-') {
    return false;
  }
  if (is_device_name(base)) {
    return false;
  }
  if (dot == std::string_view::npos) {
    return true;
  }
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= max_ext_chars && all_name_chars(ext);
}

bool is_device_name(std::string_view base) {
  // Upper-cased in place: every name of a listing is tested.
  std::array<char, 4> chars{};
  if (base.size() != 3 && base.size() != 4) {
    return false;
  }
  for (std::size_t i = 0; i < chars.size() && i < base.size(); ++i) {
    chars[i] = upper(base[i]);
  }
  const std::string_view name(chars.data(), base.size());
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") {
    return true;
  }
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

Parts83 split_83(std::string_view name83) {
  if (name83 == "." || name83 == "..") {
    return {name83, {}};
  }
  const std::size_t dot = name83.find('.');
  if (dot == std::string_view::npos) {
    return {name83, {}};
  }
  return {name83.substr(0, dot), name83.substr(dot + 1)};
}

std::string_view ShortName::view() const {
  const auto end = std::find(chars.begin(), chars.end(), '\0');
  return std::string_view(chars.data(), static_cast<std::size_t>(end - chars.begin()));
}

bool NameArena::push_back(std::string_view name) {
  if (name.size() > UINT32_MAX - text_.size()) {
    return false;
  }
  text_.append(name);
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  return true;
}

std::vector<ShortName> short_names_compact(const NameArena& long_names) {
  return compute_short_names(long_names);
}

std::vector<std::string> short_names(std::span<const std::string> long_names) {
  const std::vector<ShortName> compact = compute_short_names(long_names);
  std::vector<std::string> shown;
  shown.reserve(compact.size());
  for (const ShortName& name : compact) {
    shown.emplace_back(name.view());
  }
  return shown;
}

std::string short_name_of(std::span<const std::string> long_names, std::size_t index) {
  // Every name a name is tried under begins with its first_shown_char; names
  // of other first characters can neither take one of them nor change the
  // order they are tried in. Only an alias of seven digits, which keeps no
  // character of the base, begins with "~" whatever the name; a name comes
  // to one when the 999,999 aliases of fewer digits of its cut base are
  // taken, which takes at least that many other names.
  constexpr std::size_t fewest_names_for_seven_digits = 1'000'000;
  if (long_names.size() >= fewest_names_for_seven_digits) {
    return short_names(long_names)[index];
  }
  const char wanted = first_shown_char(long_names[index]);
  std::vector<std::string_view> same_start;
  std::size_t own_index = 0;
  for (std::size_t i = 0; i < long_names.size(); ++i) {
    if (i == index) {
      own_index = same_start.size();
      same_start.push_back(long_names[i]);
    } else if (first_shown_char(long_names[i]) == wanted) {
      same_start.push_back(long_names[i]);
    }
  }
  return std::string(compute_short_names(same_start)[own_index].view());
}

std::optional<std::size_t> find_long_name(std::span<const std::string> long_names,
                                          std::string_view name83) {
  if (name83.empty()) {
    return std::nullopt;
  }
  const std::vector<ShortName> shown = compute_short_names(long_names);
  const std::string wanted = to_upper(name83);
  const auto it = std::find_if(shown.begin(), shown.end(),
                               [&](const ShortName& name) { return name.view() == wanted; });
  if (it == shown.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(it - shown.begin());
}

bool wildcard_match(std::string_view pattern, std::string_view name83) {
  const std::size_t dot = pattern.find('.');
  const std::string_view pattern_base = pattern.substr(0, dot);
  const std::string_view pattern_ext =
      dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
  const Parts83 name = split_83(name83);
  return part_matches<max_base_chars>(pattern_base, name.base) &&
         part_matches<max_ext_chars>(pattern_ext, name.ext);
}

}  // namespace huskal::dosnames
