// Reading directories for DIR: DOS paths to POSIX ones, one pass over the entries, the heading.
#include "command/directory.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "dosnames/dosnames.hpp"
#include "platform/system.hpp"

namespace huskal::command {
namespace {

// Turns DOS-style paths into real directories and back, and gathers what a listing shows.
// to_posix_path changes only the spelling; resolve_directory then checks each part against the
// file system and falls back to the 8.3 aliases. read_directory holds one open stream for its
// whole run, using its descriptor for the entry facts and the volume figures, and gets the heading
// from dos_path_of. The handle closes the stream on every return path, and failures of the
// directory calls pass through from_errno.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Numbers without a case of their own, ENOENT and ENOTDIR among them, become path_not_found.
Error from_errno(int error) {
  if (error == ENOMEM) {
    return {Fault::insufficient_memory};
  }
  return {(error == EACCES || error == EPERM) ? Fault::access_denied : Fault::path_not_found};
}

// opendir opens the directory close-on-exec, with two calls fewer than
// open and fdopendir, which check and set the descriptor's flags.
std::expected<DirHandle, Error> open_directory(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return std::unexpected(from_errno(errno));
  }
  return DirHandle(dir);
}

// The tests run left to right and stop at the terminator, so a one-character name is not read past
// its end. Names such as "..." or ".x" are not matched.
bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Uses the process's time zone. tm_year counts from 1900 and tm_mon from 0, so 94 and 6 give July
// 1994. The year is added up in 64 bits because tm_year + 1900 could overflow an int. A time that
// cannot be converted gives a default DosTime.
DosTime local_time(const struct timespec& when) {
  struct tm local{};
  const time_t seconds = when.tv_sec;
  if (localtime_r(&seconds, &local) == nullptr) {
    return {};
  }
  return {.year = static_cast<std::int32_t>(std::int64_t{local.tm_year} + 1900),
          .month = static_cast<std::uint8_t>(local.tm_mon + 1),
          .day = static_cast<std::uint8_t>(local.tm_mday),
          .hour = static_cast<std::uint8_t>(local.tm_hour),
          .minute = static_cast<std::uint8_t>(local.tm_min)};
}

bool is_directory(const std::string& path) {
  const auto st = sys::stat(path.c_str());
  return st && S_ISDIR(st->st_mode);
}

// An empty directory stands for the current one and adds no slash, so the result stays relative;
// the root's own slash is not doubled.
std::string join(const std::string& directory, std::string_view name) {
  if (directory.empty()) {
    return std::string(name);
  }
  if (directory.ends_with('/')) {
    return directory + std::string(name);
  }
  return directory + '/' + std::string(name);
}

}  // namespace

std::string to_posix_path(std::string_view dos_path) {
  // Only drive C is dropped, in either case. "C:BELLS" becomes the relative "BELLS", while "D:\X"
  // keeps its prefix as "D:/X".
  if (dos_path.size() >= 2 && (dos_path[0] == 'C' || dos_path[0] == 'c') && dos_path[1] == ':') {
    dos_path.remove_prefix(2);
  }
  std::string path(dos_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::expected<std::vector<std::string>, Error> read_names(const std::string& directory) {
  auto dir = open_directory(directory);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared before every call because the work in the loop may set it.
  errno = 0;
  while (const dirent* entry = readdir(dir->get())) {
    if (!is_dot_or_dotdot(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) {
    return std::unexpected(from_errno(errno));
  }
  return names;
}

// Builds the result from left to right, so that resolved is a usable prefix whenever the next part
// is looked up. Empty parts, from doubled or trailing slashes, are skipped.
std::expected<std::string, Error> resolve_directory(std::string_view posix_path) {
  std::string resolved = posix_path.starts_with('/') ? "/" : "";
  std::size_t start = 0;
  while (start <= posix_path.size()) {
    std::size_t end = posix_path.find('/', start);
    if (end == std::string_view::npos) {
      end = posix_path.size();
    }
    const std::string_view part = posix_path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      continue;
    }

    const std::string as_given = join(resolved, part);
    // An existing entry wins over an alias and saves reading the directory. The dot names are
    // taken as they are because read_names leaves them out, so a lookup could not find them.
    if (part == "." || part == ".." || sys::stat(as_given.c_str())) {
      resolved = as_given;
      continue;
    }
    // opendir needs a name, so the empty prefix of a relative path is read as ".".
    const std::string parent = resolved.empty() ? "." : resolved;
    auto names = read_names(parent);
    if (!names) {
      return std::unexpected(names.error());
    }
    const auto index = dosnames::find_long_name(*names, part);
    if (!index) {
      return std::unexpected(Error{Fault::path_not_found});
    }
    // The entry's real name goes into the path, not the alias that was typed.
    resolved = join(resolved, (*names)[*index]);
  }
  if (resolved.empty()) {
    resolved = ".";
  }
  // The loop accepts any entry that exists, a plain file included, so the end of the path is
  // checked here.
  if (!is_directory(resolved)) {
    return std::unexpected(Error{Fault::path_not_found});
  }
  return resolved;
}

// An alias depends on the other names beside it, so every parent on the way down is read in full.
// The path must start with a slash, which the walk steps over; for "/" the loop does not run.
std::string dos_path_of(const std::string& real_path) {
  std::string dos = "C:\\";
  std::string parent = "/";
  std::size_t start = 1;
  bool first = true;
  while (start < real_path.size()) {
    std::size_t end = real_path.find('/', start);
    if (end == std::string::npos) {
      end = real_path.size();
    }
    const std::string part = real_path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      continue;
    }

    std::vector<std::string> names = read_names(parent).value_or(std::vector<std::string>{});
    auto position = std::find(names.begin(), names.end(), part);
    if (position == names.end()) {
      // The parent could not be read: the part's alias among itself alone.
      names = {part};
      position = names.begin();
    }
    // "C:\" already ends in a backslash, so the first part gets none.
    if (!first) {
      dos += '\\';
    }
    dos += dosnames::short_name_of(names, static_cast<std::size_t>(position - names.begin()));
    first = false;
    parent = join(parent, part);
  }
  return dos;
}

std::expected<DirectoryTable, Error> read_directory(const std::string& directory) {
  auto dir = open_directory(directory);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  // The descriptor still belongs to the stream: it must not be closed here and is valid only while
  // dir lives.
  const int fd = dirfd(dir->get());

  DirectoryTable info;
  char* real = realpath(directory.c_str(), nullptr);
  if (real == nullptr && errno == ENOMEM) {
    return std::unexpected(Error{Fault::insufficient_memory});
  }
  // The text is copied before the buffer that realpath allocated is freed; freeing null does
  // nothing.
  const std::string real_path = real != nullptr ? real : directory;
  std::free(real);
  info.dos_path = dos_path_of(real_path);

  if (const auto volume = sys::fstatvfs(fd)) {
    info.serial = static_cast<std::uint32_t>(volume->f_fsid);
    // Counts the blocks open to ordinary users, widened to 64 bits before the multiplication.
    info.free_bytes = static_cast<std::uint64_t>(volume->f_bavail) * volume->f_frsize;
  }

  // A DOS root directory has no . and .. entries, so their times are left unset there.
  if (real_path != "/") {
    if (const auto st = sys::fstat(fd)) {
      info.dot = local_time(st->st_mtim);
    }
    if (const auto st = sys::fstatat(fd, "..", 0)) {
      info.dotdot = local_time(st->st_mtim);
    }
  }

  errno = 0;
  while (const dirent* entry = readdir(dir->get())) {
    if (is_dot_or_dotdot(entry->d_name)) {
      // continue skips the reset at the foot of the loop, so it is done here too.
      errno = 0;
      continue;
    }
    EntryKind kind = EntryKind::not_shown;
    EntryFacts facts;
    // Hidden names take part in the alias numbering but are never shown, so
    // they need no fstatat.
    if (entry->d_name[0] != '.') {
      // Flag 0 follows symbolic links. When the call fails, as for a link to nothing, the entry
      // stays not_shown but is still added below, since its name counts in the alias numbering.
      if (const auto st = sys::fstatat(fd, entry->d_name, 0)) {
        if (S_ISREG(st->st_mode)) {
          kind = EntryKind::file;
          facts.size_bytes = static_cast<std::uint64_t>(st->st_size);
        } else if (S_ISDIR(st->st_mode)) {
          kind = EntryKind::directory;
        }
        facts.modified = local_time(st->st_mtim);
      }
    }
    if (!info.add(entry->d_name, kind, facts)) {
      return std::unexpected(Error{Fault::insufficient_memory});
    }
    errno = 0;
  }
  if (errno != 0) {
    return std::unexpected(from_errno(errno));
  }
  return info;
}

}  // namespace huskal::command
