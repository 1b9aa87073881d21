// A byte source over an open file, read through POSIX calls.
#include "player/file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace huskal::player {

namespace {
std::string reason(int error_number) {
  return std::strerror(error_number);
}
}  // namespace

std::expected<FileSource, std::string> FileSource::open(const std::string& path) {
  int fd = -1;
  do {
    // A signal can interrupt the call before it opens anything, so EINTR means try again.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(reason(errno));
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    // close() may change errno, so the reason is saved first.
    const int saved = errno;
    ::close(fd);
    return std::unexpected(reason(saved));
  }
  // Opening a directory for reading succeeds; only reading it would fail, so it is refused here.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(reason(EISDIR));
  }
  return FileSource(fd, static_cast<std::uint64_t>(info.st_size));
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_), size_bytes_(other.size_bytes_) {
  // The moved-from object must not close the descriptor that now belongs to this one.
  other.fd_ = -1;
}

FileSource::~FileSource() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::expected<std::size_t, std::string> FileSource::read(std::span<std::uint8_t> into) {
  for (;;) {
    // May return fewer bytes than asked for, and 0 at the end of the file; callers must go by the
    // count.
    const ssize_t got = ::read(fd_, into.data(), into.size());
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return std::unexpected(reason(errno));
    }
  }
}

std::expected<void, std::string> FileSource::seek(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(reason(errno));
  }
  return {};
}

}  // namespace huskal::player
