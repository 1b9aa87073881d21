// Finds the sound file a name given to the player means.
#include "player/source/lookup.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "dosnames/dosnames.hpp"
#include "platform/system.hpp"
#include "player/options.hpp"

namespace huskal::player {

namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  return dosnames::to_upper(a) == dosnames::to_upper(b);
}

// Whether something of this name is there, of any kind, or is there but
// hidden from this process; opening it says what it is.
bool is_there(const std::string& name) {
  const auto info = sys::lstat(name.c_str());
  return info || (info.error().number != ENOENT && info.error().number != ENOTDIR);
}

// The file a name means by the rules of a DOS-style lookup, or nothing. A
// regular file is preferred; where only something else matches (a directory
// a listing shows as NAME.VOC, say), that is the answer, so that opening it
// says what it is rather than that nothing is there.
std::optional<std::string> find_by_dos_rules(const std::string& name) {
  std::optional<std::string> other_kind;
  const auto found = [&other_kind](const fs::path& path) {
    if (is_file(path)) {
      return true;
    }
    if (!other_kind && is_there(path.string())) {
      other_kind = path.string();
    }
    return false;
  };
  const fs::path given(name);
  const std::string base = given.filename().string();
  if (base.empty() || base == "." || base == "..") {
    return std::nullopt;
  }
  const bool has_extension = base.find('.') != std::string::npos;
  if (!has_extension && found(name + ".VOC")) {
    return name + ".VOC";
  }

  const fs::path directory = given.has_parent_path() ? given.parent_path() : fs::path(".");
  std::vector<std::string> entries;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path().filename().string());
  }
  std::sort(entries.begin(), entries.end());

  // The forms to look for, the one with the sound extension first.
  std::vector<std::string> wanted;
  if (!has_extension) {
    wanted.push_back(base + ".VOC");
  }
  wanted.push_back(base);

  for (const std::string& form : wanted) {
    for (const std::string& entry : entries) {
      if (equal_ignoring_case(entry, form) && found(directory / entry)) {
        return (directory / entry).string();
      }
    }
  }
  for (const std::string& form : wanted) {
    if (auto index = dosnames::find_long_name(entries, form)) {
      const fs::path path = directory / entries[*index];
      if (found(path)) {
        return path.string();
      }
    }
  }
  return other_kind;
}

}  // namespace

std::optional<std::string> find_sound_file(const std::string& name) {
  if (name == standard_stream_name) {
    return name;
  }
  if (name.empty()) {
    return std::nullopt;
  }
  if (is_file(name)) {
    return name;
  }
  if (auto found = find_by_dos_rules(name)) {
    return found;
  }
  if (is_there(name)) {
    return name;
  }
  return std::nullopt;
}

}  // namespace huskal::player
