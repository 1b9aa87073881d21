// Opening the files that < and > name, by the interpreter's safety rules.
#include "command/redirect.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "command/directory.hpp"
#include "dosnames/dosnames.hpp"
#include "platform/system.hpp"

namespace huskal::command {
namespace {

enum class Device { none, nul, con, other };

// DOS takes a device name with any extension and an optional colon.
Device device_of(std::string_view name) {
  if (name.ends_with(':')) {
    name.remove_suffix(1);
  }
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return Device::none;
  }
  const std::string base = dosnames::to_upper(name.substr(0, name.find('.')));
  if (!dosnames::is_device_name(base)) {
    return Device::none;
  }
  if (base == "NUL") {
    return Device::nul;
  }
  if (base == "CON") {
    return Device::con;
  }
  return Device::other;
}

// A file with a second name elsewhere is written through no more than a
// symbolic link is: writing it would change what the other name holds.
bool is_own_regular_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

std::unexpected<Error> refused(Fault fault, std::string_view name) {
  return std::unexpected(Error{fault, std::string(name)});
}

// The directory that holds the last part of a path, reached without
// following a symbolic link in any part: each directory is opened in the
// one before it with O_NOFOLLOW, so no link put in place meanwhile is
// followed either.
struct Parent {
  Redirection directory;  // none for the current directory
  std::string name;       // the last part

  [[nodiscard]] int fd() const { return directory.fd() >= 0 ? directory.fd() : AT_FDCWD; }
};

std::expected<Parent, Fault> parent_without_links(const std::string& path) {
  Parent parent;
  std::size_t start = 0;
  if (path.starts_with('/')) {
    const auto root = sys::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!root) {
      return std::unexpected(Fault::file_creation_error);
    }
    parent.directory = Redirection(*root);
    start = 1;
  }
  for (std::size_t slash = path.find('/', start); slash != std::string::npos;
       start = slash + 1, slash = path.find('/', start)) {
    const std::string part = path.substr(start, slash - start);
    if (part.empty()) {
      continue;
    }
    const auto next =
        sys::openat(parent.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!next) {
      // A link is refused as one in the last part is; anything else that
      // is not a directory, or is not there, cannot hold the new file.
      const auto st = sys::fstatat(parent.fd(), part.c_str(), AT_SYMLINK_NOFOLLOW);
      const bool link = next.error().number == ELOOP || (st && S_ISLNK(st->st_mode));
      return std::unexpected(link ? Fault::access_denied : Fault::file_creation_error);
    }
    parent.directory = Redirection(*next);
  }
  parent.name = path.substr(start);
  return parent;
}

std::expected<Redirection, Error> open_null(int flags) {
  const auto fd = sys::open("/dev/null", flags | O_CLOEXEC);
  if (!fd) {
    return refused(Fault::device_not_available, "NUL");
  }
  return Redirection(*fd);
}

}  // namespace

Redirection& Redirection::operator=(Redirection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      (void)sys::close(fd_);
    }
    fd_ = other.release();
  }
  return *this;
}

Redirection::~Redirection() {
  if (fd_ >= 0) {
    (void)sys::close(fd_);
  }
}

int Redirection::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<Redirection, Error> open_redirected_output(std::string_view name, OutputMode mode) {
  switch (device_of(name)) {
    case Device::nul: return open_null(O_WRONLY);
    case Device::con: return Redirection();
    case Device::other: return refused(Fault::access_denied, name);
    case Device::none: break;
  }

  const auto parent = parent_without_links(to_posix_path(name));
  if (!parent) {
    return refused(parent.error(), name);
  }
  if (parent->name.empty()) {
    return refused(Fault::file_creation_error, name);
  }
  const char* const last = parent->name.c_str();
  if (const auto st = sys::fstatat(parent->fd(), last, AT_SYMLINK_NOFOLLOW)) {
    if (!is_own_regular_file(*st) || sys::is_read_only(parent->fd(), last, *st)) {
      return refused(Fault::access_denied, name);
    }
  } else if (st.error().number != ENOENT) {
    return refused(Fault::file_creation_error, name);
  }

  // O_NOFOLLOW and O_NONBLOCK keep a link or a FIFO put in place since the
  // check from being followed or from blocking; fstat then refuses it.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (mode == OutputMode::append ? O_APPEND : 0);
  const auto fd = sys::openat(parent->fd(), last, flags, 0666);
  if (!fd) {
    return refused(fd.error().number == ELOOP ? Fault::access_denied : Fault::file_creation_error,
                   name);
  }
  Redirection file(*fd);
  const auto st = sys::fstat(file.fd());
  if (!st || !is_own_regular_file(*st)) {
    return refused(Fault::access_denied, name);
  }
  // A new file (the usual HOLD) is empty already.
  if (mode == OutputMode::replace && st->st_size != 0 && !sys::ftruncate(file.fd(), 0)) {
    return refused(Fault::file_creation_error, name);
  }
  // F_SETFL sets the status flags it can change all at once: O_APPEND is
  // kept, O_NONBLOCK cleared for the programs that inherit the file.
  (void)sys::fcntl(file.fd(), F_SETFL, mode == OutputMode::append ? O_APPEND : 0);
  return file;
}

std::expected<Redirection, Error> open_redirected_input(std::string_view name) {
  switch (device_of(name)) {
    case Device::nul: return open_null(O_RDONLY);
    case Device::con: return Redirection();
    case Device::other: return refused(Fault::access_denied, name);
    case Device::none: break;
  }
  const std::string path = to_posix_path(name);
  const auto fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (!fd) {
    return refused(Fault::file_not_found, name);
  }
  Redirection file(*fd);
  const auto st = sys::fstat(file.fd());
  if (!st || S_ISDIR(st->st_mode)) {
    return refused(Fault::file_not_found, name);
  }
  return file;
}

}  // namespace huskal::command
