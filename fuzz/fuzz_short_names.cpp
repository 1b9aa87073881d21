// Fuzzes the 8.3 alias generator: each alias valid and unique in its directory, in any order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "dosnames/dosnames.hpp"

namespace {

using huskal::fuzz::check;
namespace dosnames = huskal::dosnames;

// The names of one directory: the input split at '/' and NUL, which no
// file name holds; empty names, "." and ".." and repeated names left out.
std::vector<std::string> directory_names(std::string_view input) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find_first_of(std::string_view("/\0", 2), start);
    if (end == std::string_view::npos) {
      end = input.size();
    }
    std::string name(input.substr(start, end - start));
    if (!name.empty() && name != "." && name != ".." && seen.insert(name).second) {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> names =
      directory_names(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> shown = dosnames::short_names(names);
  check(shown.size() == names.size(), "every name gets a shown name");

  std::set<std::string> taken;
  std::map<std::string, std::string> first_of_kind;  // upper-cased valid name -> first long name
  for (std::size_t i = 0; i < names.size(); ++i) {
    check(dosnames::is_valid_83(shown[i]), "every shown name is a valid 8.3 name");
    check(shown[i] == dosnames::to_upper(shown[i]), "a shown name is upper case");
    check(taken.insert(dosnames::to_upper(shown[i])).second, "shown names are unique, case aside");
    if (dosnames::is_valid_83(names[i])) {
      auto [it, fresh] = first_of_kind.try_emplace(dosnames::to_upper(names[i]), names[i]);
      if (!fresh && names[i] < it->second) {
        it->second = names[i];
      }
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto kind = first_of_kind.find(dosnames::to_upper(names[i]));
    if (kind != first_of_kind.end() && kind->second == names[i]) {
      check(shown[i] == kind->first, "a valid 8.3 name, first of its kind, keeps itself");
    }
  }

  // The aliases depend on the set of names, not on the order given.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const std::vector<std::string> shown_reversed = dosnames::short_names(reversed);
  for (std::size_t i = 0; i < names.size(); ++i) {
    check(shown_reversed[names.size() - 1 - i] == shown[i],
          "the order of the names does not matter");
  }

  // A few lookups by shown name, in lower case, find their long names again.
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    std::string lower = shown[i];
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    const auto found = dosnames::find_long_name(names, lower);
    check(found && *found == i, "the shown name finds its long name");
  }
  return 0;
}
