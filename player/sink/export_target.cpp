// Where an export goes: a file put in place when complete, or a device, FIFO or stdout written to.
#include "player/sink/export_target.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/options.hpp"
#include "player/text/error_text.hpp"

namespace huskal::player {

namespace {

constexpr int max_link_hops = 40;

std::unexpected<std::string> refused(int error_number) {
  return std::unexpected(plain_reason(error_number));
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at; the last name need not exist.
std::expected<std::string, int> through_links(std::string path) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    const auto info = sys::lstat(path.c_str());
    if (!info) {
      if (info.error().number == ENOENT) {
        return path;
      }
      return std::unexpected(info.error().number);
    }
    if (!S_ISLNK(info->st_mode)) {
      return path;
    }
    const auto target = sys::readlink(path.c_str());
    if (!target) {
      return std::unexpected(target.error().number);
    }
    path = target->starts_with('/') ? *target : folder_of(path) + "/" + *target;
  }
  return std::unexpected(ELOOP);
}

bool is_input(const struct stat& info, const std::optional<FileIdentity>& input) {
  return input && FileIdentity{info.st_dev, info.st_ino} == *input;
}

// Gives the new file `fd` the owner and group of the file it replaces, as far
// as this process may (root may give any; a user only a group of theirs).
// Whether both were kept: a set-user-ID or set-group-ID bit is only kept on
// a file of the same owner and group, or a user's own setuid file,
// overwritten by root, would become setuid root.
bool keeps_owner(int fd, const struct stat& replaced) {
  if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
    // What this gave is read back below.
    [[maybe_unused]] const int group_given = ::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  const auto now = sys::fstat(fd);
  return now && now->st_uid == replaced.st_uid && now->st_gid == replaced.st_gid;
}

constexpr const char* destroys_input = "writing it would destroy the sound being read";

}  // namespace

std::string output_name(const std::string& path) {
  return path == standard_stream_name ? "standard output" : path;
}

ExportTarget::ExportTarget(ExportTarget&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      seekable_(other.seekable_),
      appending_(other.appending_),
      start_offset_(other.start_offset_),
      final_path_(std::move(other.final_path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      existed_(other.existed_),
      committed_(other.committed_) {}

ExportTarget::~ExportTarget() {
  discard();
  if (owned_ && fd_ >= 0) {
    (void)sys::close(fd_);
  }
}

std::expected<ExportTarget, std::string> ExportTarget::open(
    const std::string& path, const std::optional<FileIdentity>& input) {
  if (path == standard_stream_name) {
    return open_standard_output(input);
  }
  const auto info = sys::stat(path.c_str());
  if (!info && info.error().number != ENOENT) {
    return refused(info.error().number);
  }
  if (info && S_ISDIR(info->st_mode)) {
    return std::unexpected("is a directory");
  }
  if (info && S_ISSOCK(info->st_mode)) {
    return std::unexpected("not a sound file but a socket");
  }
  if (info && !S_ISREG(info->st_mode)) {
    return open_device(path);
  }
  return open_replacement(path, input);
}

std::expected<ExportTarget, std::string> ExportTarget::open_standard_output(
    const std::optional<FileIdentity>& input) {
  ExportTarget target;
  target.fd_ = STDOUT_FILENO;
  const auto info = sys::fstat(target.fd_);
  if (!info) {
    return refused(info.error().number);
  }
  if (::isatty(target.fd_) == 1) {
    return std::unexpected("is a terminal: send the sound to a file or a pipe");
  }
  if (is_input(*info, input)) {
    return std::unexpected(destroys_input);
  }
  // A file opened to append takes every write at its end, so it is written
  // as a stream is.
  const auto flags = sys::fcntl(target.fd_, F_GETFL);
  const auto offset = sys::lseek(target.fd_, 0, SEEK_CUR);
  target.appending_ = offset && flags && (*flags & O_APPEND) != 0;
  target.seekable_ = offset && flags && !target.appending_;
  target.start_offset_ = offset.value_or(0);
  return target;
}

std::expected<ExportTarget, std::string> ExportTarget::open_device(const std::string& path) {
  // Opening a FIFO waits for its reader; Ctrl-C ends the wait.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR && interrupt_signal() == 0);
  if (fd < 0) {
    return refused(errno);
  }
  ExportTarget target;
  target.fd_ = fd;
  target.owned_ = true;
  if (::isatty(fd) == 1) {
    return std::unexpected("is a terminal: send the sound to a file or a pipe");
  }
  const auto offset = sys::lseek(fd, 0, SEEK_CUR);
  target.seekable_ = offset.has_value();
  target.start_offset_ = offset.value_or(0);
  return target;
}

std::expected<ExportTarget, std::string> ExportTarget::open_replacement(
    const std::string& path, const std::optional<FileIdentity>& input) {
  // The new file is made beside the one it replaces.
  const auto final_path = through_links(path);
  if (!final_path) {
    return refused(final_path.error());
  }
  const std::string folder = folder_of(*final_path);
  const auto folder_info = sys::stat(folder.c_str());
  if (!folder_info && folder_info.error().number == ENOENT) {
    return std::unexpected("the folder " + folder + " does not exist");
  }
  if (!folder_info) {
    return refused(folder_info.error().number);
  }
  if (!S_ISDIR(folder_info->st_mode)) {
    return refused(ENOTDIR);
  }
  ExportTarget target;
  mode_t mode = 0;
  std::optional<struct stat> replaced;
  if (const auto existing = sys::stat(final_path->c_str())) {
    if (is_input(*existing, input)) {
      return std::unexpected(destroys_input);
    }
    if (!sys::faccessat(AT_FDCWD, final_path->c_str(), W_OK, AT_EACCESS)) {
      return refused(EACCES);
    }
    mode = existing->st_mode & 07777;
    replaced = *existing;
    target.existed_ = true;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const std::string base = final_path->substr(final_path->rfind('/') + 1);
  std::string temporary = folder + "/." + base.substr(0, 200) + ".vplay-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return refused(errno);
  }
  target.fd_ = fd;
  target.owned_ = true;
  target.seekable_ = true;
  target.temporary_path_ = temporary;
  target.final_path_ = *final_path;
  if (replaced && !keeps_owner(fd, *replaced)) {
    mode &= ~mode_t{S_ISUID | S_ISGID};
  }
  if (::fchmod(fd, mode) != 0) {
    return refused(errno);
  }
  return target;
}

std::expected<void, std::string> ExportTarget::commit() {
  if (!temporary_path_.empty()) {
    if (std::rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
      return refused(errno);
    }
    temporary_path_.clear();
  }
  committed_ = true;
  return {};
}

void ExportTarget::discard() {
  if (!temporary_path_.empty()) {
    (void)sys::unlink(temporary_path_.c_str());
    temporary_path_.clear();
  }
}

std::string ExportTarget::fate() const {
  if (final_path_.empty()) {
    return "";
  }
  return existed_ ? "; the file is left as it was" : "; no file was written";
}

}  // namespace huskal::player
