// Opening a sound to play: a file, a stream kept whole in a file, or one read as it arrives.
#include "player/source/file_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/options.hpp"
#include "player/source/stream_source.hpp"
#include "player/text/error_text.hpp"
#include "player/voc/format.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

namespace {

// Runs a blocking call (the open of a FIFO, a read from a pipe) again after a
// signal interrupts it, unless the signal asked the player to stop.
template <class Call>
auto interruptible(Call call) -> decltype(call()) {
  for (;;) {
    const auto answer = call();
    if (answer != -1 || errno != EINTR || interrupt_signal() != 0) {
      return answer;
    }
  }
}

std::unexpected<std::string> refused(int error_number) {
  return std::unexpected(plain_reason(error_number));
}

// Why a file of this kind is not read as a sound, or nothing when it may be.
std::optional<std::string> unreadable_kind(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "is a directory";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "not a sound file but a device";
  }
  if (S_ISSOCK(mode)) {
    return "not a sound file but a socket";
  }
  return std::nullopt;
}

// Whether the first bytes of a stream are a VOC file's header, as the reader sees it.
bool begins_as_voc(std::span<const std::uint8_t> first) {
  voc::MemorySource head(first);
  voc::Reader reader(head, {voc::Samples::count, voc::Repeats::list_once, 1});
  for (;;) {
    const voc::Event& event = reader.next();
    if (std::holds_alternative<voc::Header>(event)) {
      return true;
    }
    if (std::holds_alternative<voc::Error>(event) || std::holds_alternative<voc::End>(event)) {
      return false;
    }
  }
}

// The stream on `fd`, read as `streams` says; the source takes `fd` over
// when it is `owned`.
std::expected<SoundSource, std::string> open_stream(int fd, bool owned, StreamReading streams) {
  if (streams == StreamReading::as_it_arrives) {
    return SoundSource(std::in_place_type<StreamSource>, fd, owned);
  }
  auto copy = FileSource::copy_of_stream(fd);
  if (owned) {
    (void)sys::close(fd);
  }
  if (!copy) {
    return std::unexpected(copy.error());
  }
  return SoundSource(std::move(*copy));
}

// The regular file on `fd`, read as its content says: a VOC file, or
// another sound file that libsndfile reads. The source takes `fd` over when
// it is `owned`.
SoundSource regular_file(int fd, bool owned, std::uint64_t size_bytes, FileIdentity identity) {
  std::array<std::uint8_t, voc::header_bytes> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got < 0 || !begins_as_voc(std::span(head.data(), static_cast<std::size_t>(got)))) {
    if (auto other = SoundFileSource::open(fd, identity)) {
      if (owned) {
        (void)sys::close(fd);
      }
      return SoundSource(std::move(*other));
    }
  }
  return FileSource(fd, owned, size_bytes, identity);
}

}  // namespace

std::string input_name(const std::string& name) {
  return name == standard_stream_name ? "standard input" : name;
}

std::expected<SoundSource, std::string> open_sound(const std::string& path, StreamReading streams) {
  if (path == standard_stream_name) {
    const auto info = sys::fstat(STDIN_FILENO);
    if (!info) {
      return refused(info.error().number);
    }
    if (S_ISREG(info->st_mode)) {
      return regular_file(STDIN_FILENO, false, static_cast<std::uint64_t>(info->st_size),
                          FileIdentity{info->st_dev, info->st_ino});
    }
    if (S_ISDIR(info->st_mode)) {
      return std::unexpected("is a directory");
    }
    if (::isatty(STDIN_FILENO) == 1) {
      return std::unexpected("is a terminal: pipe a VOC stream into it");
    }
    return open_stream(STDIN_FILENO, false, streams);
  }
  // The kind comes first, so that a device is never opened.
  const auto before = sys::stat(path.c_str());
  if (!before) {
    return refused(before.error().number);
  }
  if (auto reason = unreadable_kind(before->st_mode)) {
    return std::unexpected(*reason);
  }
  // Opening a FIFO waits for its writer; Ctrl-C ends the wait.
  const int fd =
      interruptible([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) {
    return refused(errno);
  }
  // The kind again: the name may have been given to another file meanwhile.
  const auto info = sys::fstat(fd);
  const std::optional<std::string> reason =
      info ? unreadable_kind(info->st_mode) : plain_reason(info.error().number);
  if (reason) {
    (void)sys::close(fd);
    return std::unexpected(*reason);
  }
  if (!S_ISREG(info->st_mode)) {
    return open_stream(fd, true, streams);
  }
  return regular_file(fd, true, static_cast<std::uint64_t>(info->st_size),
                      FileIdentity{info->st_dev, info->st_ino});
}

std::expected<FileSource, std::string> FileSource::copy_of_stream(int from_fd) {
  const auto copy = unnamed_temporary_file();
  if (!copy) {
    return std::unexpected("no room for a copy of the stream in the temporary folder: " +
                           plain_reason(copy.error().number));
  }
  FileSource source(*copy, true, 0, std::nullopt);
  std::vector<std::uint8_t> buffer(128 * 1024);
  std::vector<std::uint8_t> head;
  std::uint64_t kept = 0;
  for (;;) {
    const ssize_t got =
        interruptible([&] { return ::read(from_fd, buffer.data(), buffer.size()); });
    if (got < 0) {
      return std::unexpected(errno == EINTR ? "interrupted" : plain_reason(errno));
    }
    if (got == 0) {
      break;
    }
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
    if (auto written = sys::write_all(*copy, std::as_bytes(bytes)); !written) {
      return std::unexpected("no room for a copy of the stream in the temporary folder: " +
                             plain_reason(written.error().number));
    }
    kept += bytes.size();
    if (head.size() < voc::header_bytes) {
      head.insert(head.end(), bytes.begin(),
                  bytes.begin() +
                      static_cast<long>(std::min(bytes.size(), voc::header_bytes - head.size())));
      if (head.size() == voc::header_bytes && !begins_as_voc(head)) {
        break;
      }
    }
  }
  source.size_bytes_ = kept;
  return source;
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_),
      owned_(other.owned_),
      size_bytes_(other.size_bytes_),
      identity_(other.identity_) {
  other.fd_ = -1;
}

FileSource::~FileSource() {
  if (fd_ >= 0 && owned_) {
    (void)sys::close(fd_);
  }
}

std::expected<std::size_t, std::string> FileSource::read(std::span<std::uint8_t> into) {
  const auto got = sys::read(fd_, std::as_writable_bytes(into));
  if (!got) {
    return std::unexpected(plain_reason(got.error().number));
  }
  return *got;
}

std::expected<void, std::string> FileSource::seek(std::uint64_t offset) {
  if (const auto moved = sys::lseek(fd_, static_cast<off_t>(offset), SEEK_SET); !moved) {
    return std::unexpected(plain_reason(moved.error().number));
  }
  return {};
}

}  // namespace huskal::player
