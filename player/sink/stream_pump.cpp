// What an export to a stream is made with: its pipe, the copy onto the target, a WAV header.
#include "player/sink/stream_pump.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/system.hpp"
#include "player/interrupt.hpp"

namespace huskal::player {

namespace {

// Room for what the encoder makes of one piece of sound, with a wide margin.
constexpr int wanted_capacity_bytes = 1024 * 1024;
// Fills both the RIFF and the data size fields when no length is given.
constexpr std::uint32_t unknown_size = 0xFFFF'FFFFu;

bool stopping() {
  return interrupt_signal() != 0;
}

}  // namespace

// `info` is a copy, so what libsndfile changes in it while opening never reaches the caller. The
// callbacks store no bytes, only a position and a size, which is enough for an encoder that seeks
// back over its header.
bool encodes(SF_INFO info) {
  struct Nowhere {
    sf_count_t position = 0;
    sf_count_t size = 0;
  } nowhere;
  SF_VIRTUAL_IO io{
      [](void* data) { return static_cast<Nowhere*>(data)->size; },
      [](sf_count_t offset, int whence, void* data) {
        auto& file = *static_cast<Nowhere*>(data);
        const sf_count_t from = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file.position
                                                     : file.size;
        // A seek to before the start lands on 0, so the position is never negative.
        file.position = std::max<sf_count_t>(from + offset, 0);
        return file.position;
      },
      [](void*, sf_count_t, void*) { return sf_count_t{0}; },
      [](const void*, sf_count_t count, void* data) {
        auto& file = *static_cast<Nowhere*>(data);
        file.position += count;
        // Only a write past the end grows the file: after 44 bytes, a seek to 0 and 10 more, the
        // position is 10 and the size still 44.
        file.size = std::max(file.size, file.position);
        return count;
      },
      [](void* data) { return static_cast<Nowhere*>(data)->position; },
  };
  SNDFILE* encoder = sf_open_virtual(&io, SFM_WRITE, &info, &nowhere);
  if (encoder == nullptr) {
    return false;
  }
  // Closing may still call the callbacks, so it has to come while `io` and `nowhere` are in scope.
  sf_close(encoder);
  return true;
}

std::array<std::uint8_t, 44> wav_stream_header(int rate_hz, int channels, int bits,
                                               std::optional<std::uint32_t> data_bytes) {
  std::array<std::uint8_t, 44> header{};
  std::size_t at = 0;
  const auto text = [&](const char* four) {
    std::memcpy(header.data() + at, four, 4);
    at += 4;
  };
  // Lowest byte first, as RIFF wants it: 48,000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
  const auto number = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  const auto block_align = static_cast<std::uint32_t>(channels * bits / 8);
  // The RIFF size leaves out its own tag and size field, 8 of the 44 bytes, hence 36. With 5 bytes
  // of data it is 36 + 5 + 1 = 42, while the data chunk's own size stays 5.
  text("RIFF");
  // The RIFF chunk counts the pad byte that follows an odd data chunk.
  number(data_bytes ? 36 + *data_bytes + (*data_bytes & 1u) : unknown_size, 4);
  text("WAVE");
  text("fmt ");
  number(16, 4);
  number(1, 2);  // PCM
  number(static_cast<std::uint32_t>(channels), 2);
  number(static_cast<std::uint32_t>(rate_hz), 4);
  number(static_cast<std::uint32_t>(rate_hz) * block_align, 4);
  number(block_align, 2);
  number(static_cast<std::uint32_t>(bits), 2);
  text("data");
  number(data_bytes.value_or(unknown_size), 4);
  return header;
}

// Both ends are non-blocking: the read end so that drop() and forward() stop at an empty pipe
// instead of waiting on a write end this same object holds open.
std::expected<StreamPump, int> StreamPump::open(int target_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  // A larger pipe where the system allows it; the default one otherwise.
  (void)::fcntl(fds[1], F_SETPIPE_SZ, wanted_capacity_bytes);
  // Read back because the kernel may refuse the size asked for or round it up.
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  return StreamPump(fds[0], fds[1], target_fd,
                    capacity > 0 ? static_cast<std::size_t>(capacity) : PIPE_BUF);
}

// The source is left with -1 for both ends, so its destructor closes nothing.
StreamPump::StreamPump(StreamPump&& other) noexcept
    : read_fd_(std::exchange(other.read_fd_, -1)),
      write_fd_(std::exchange(other.write_fd_, -1)),
      target_fd_(other.target_fd_),
      capacity_bytes_(other.capacity_bytes_) {}

// The target descriptor is not owned here and stays open.
StreamPump::~StreamPump() {
  for (const int fd : {read_fd_, write_fd_}) {
    if (fd >= 0) {
      (void)sys::close(fd);
    }
  }
}

void StreamPump::drop() {
  std::array<std::byte, 64 * 1024> buffer;
  // An empty pipe reads as EAGAIN, which value_or turns into 0; any other read error ends the loop
  // the same way.
  while (sys::read(read_fd_, buffer).value_or(0) > 0) {
  }
}

std::expected<void, int> StreamPump::forward() {
  std::array<std::byte, 64 * 1024> buffer;
  for (;;) {
    const auto got = sys::read(read_fd_, buffer);
    if (!got) {
      // The pipe is empty: all that the encoder wrote so far has been copied.
      if (got.error().number == EAGAIN) {
        return {};
      }
      return std::unexpected(got.error().number);
    }
    if (*got == 0) {
      return {};
    }
    // These bytes have already left the pipe, so after a failure another call would not send them
    // again.
    if (auto sent = send(std::span(buffer).first(*got)); !sent) {
      return sent;
    }
  }
}

// Goes past the pipe, straight to the target, so a header must be sent before the first forward()
// of samples.
std::expected<void, int> StreamPump::send(std::span<const std::byte> bytes) {
  if (auto written = sys::write_all_or_stop(target_fd_, bytes, stopping); !written) {
    return std::unexpected(written.error().number);
  }
  return {};
}

}  // namespace huskal::player
