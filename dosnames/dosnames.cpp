// 8.3 names: validity, DOS device names, short aliases for long names, DOS wildcards.
#include "dosnames/dosnames.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace huskal::dosnames {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool all_name_chars(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_name_char);
}

// A long name cut into the base and extension its alias is made of.
struct AliasParts {
  std::string base;
  std::string ext;
};

AliasParts alias_parts(std::string_view long_name) {
  std::string cleaned;
  cleaned.reserve(long_name.size());
  for (char c : long_name) {
    if (c == ' ') continue;
    if (c == '.' && cleaned.empty()) continue;
    cleaned += (c == '.' || is_name_char(c)) ? upper(c) : '_';
  }
  AliasParts parts;
  const std::size_t last_dot = cleaned.rfind('.');
  const std::string_view base_text =
      std::string_view(cleaned).substr(0, last_dot == std::string::npos ? cleaned.size() : last_dot);
  std::copy_if(base_text.begin(), base_text.end(), std::back_inserter(parts.base),
               [](char c) { return c != '.'; });
  if (last_dot != std::string::npos) parts.ext = cleaned.substr(last_dot + 1, max_ext_chars);
  return parts;
}

// The alias with number n: the base cut so that it and "~n" fill at most 8.
std::string numbered_alias(const AliasParts& parts, unsigned n) {
  const std::string tail = "~" + std::to_string(n);
  std::string name = parts.base.substr(0, max_base_chars - tail.size()) + tail;
  if (!parts.ext.empty()) name += "." + parts.ext;
  return name;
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
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

}  // namespace

bool is_name_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("$%'-_@~`!()^#&").find(c) != std::string_view::npos;
}

bool is_valid_83(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > max_base_chars || !all_name_chars(base)) return false;
  if (is_device_name(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= max_ext_chars && all_name_chars(ext);
}

bool is_device_name(std::string_view base) {
  const std::string name = to_upper(base);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upper);
  return out;
}

Parts83 split_83(std::string_view name83) {
  if (name83 == "." || name83 == "..") return {name83, {}};
  const std::size_t dot = name83.find('.');
  if (dot == std::string_view::npos) return {name83, {}};
  return {name83.substr(0, dot), name83.substr(dot + 1)};
}

std::vector<std::string> short_names(std::span<const std::string> long_names) {
  std::vector<std::size_t> order(long_names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return long_names[a] < long_names[b]; });

  std::vector<std::string> shown(long_names.size());
  std::unordered_set<std::string> taken;
  taken.reserve(long_names.size() * 2);

  // Plain names first, so that no alias can take the name of a file that
  // already has a valid 8.3 name.
  std::vector<std::size_t> need_alias;
  for (std::size_t i : order) {
    if (is_valid_83(long_names[i])) {
      std::string name = to_upper(long_names[i]);
      if (taken.insert(name).second) {
        shown[i] = std::move(name);
        continue;
      }
    }
    need_alias.push_back(i);
  }

  // Counting up from 1 for every alias would be quadratic in a directory of
  // many similar names. The aliases with numbers of d digits are the base cut
  // to 7 - d characters, "~", the number and the extension, so every name
  // whose cut base and extension agree tries the same candidates in the same
  // order. A name once taken stays taken, so each such key remembers the
  // first number of its width that may still be free; the first free alias
  // found is the one that counting up from 1 would find.
  std::unordered_map<std::string, unsigned> next_number;
  std::string key;  // the width's digit, the cut base, ".", the extension
  for (std::size_t i : need_alias) {
    const AliasParts parts = alias_parts(long_names[i]);
    unsigned first = 1;
    for (std::size_t digits = 1;; ++digits, first *= 10) {
      if (digits > 7) throw std::length_error("no free 8.3 alias");
      const std::size_t kept = max_base_chars - 1 - digits;
      key.assign(1, static_cast<char>('0' + digits)).append(parts.base, 0, kept).append(1, '.');
      key.append(parts.ext);
      unsigned& n = next_number.try_emplace(key, first).first->second;
      bool found = false;
      for (; n < first * 10; ++n) {
        std::string name = numbered_alias(parts, n);
        if (taken.insert(name).second) {
          shown[i] = std::move(name);
          ++n;
          found = true;
          break;
        }
      }
      if (found) break;
    }
  }
  return shown;
}

std::optional<std::size_t> find_long_name(std::span<const std::string> long_names,
                                          std::string_view name83) {
  const std::vector<std::string> shown = short_names(long_names);
  const std::string wanted = to_upper(name83);
  const auto it = std::find(shown.begin(), shown.end(), wanted);
  if (it == shown.end()) return std::nullopt;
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
