// What an export to a stream is made with: its pipe, the copy onto the target, a WAV header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include <sndfile.h>

namespace huskal::player {

// An export written as a stream (to a pipe, a FIFO, a socket, a file opened
// to append) is encoded into a pipe of vplay's own and copied from there onto
// the target. So the encoder always sees a pipe, and writes only what a
// stream can take (libsndfile goes back over a regular file, which an
// appending descriptor cannot do); nothing reaches the target before the
// encoder has taken the format; and the copy gives way to a stop, where
// libsndfile would retry a blocked write for ever.
class StreamPump {
 public:
  // The pipe for the target `target_fd`; the error is an errno.
  [[nodiscard]] static std::expected<StreamPump, int> open(int target_fd);
  StreamPump(StreamPump&& other) noexcept;
  StreamPump& operator=(StreamPump&&) = delete;
  ~StreamPump();

  // What the encoder writes to. A write to it never waits: what it holds
  // must be forwarded after each piece of the encoder's work, which must
  // stay below capacity_bytes().
  [[nodiscard]] int encoder_fd() const { return write_fd_; }
  [[nodiscard]] std::size_t capacity_bytes() const { return capacity_bytes_; }
  // Throws away what the encoder wrote (after it refused a format).
  void drop();
  // Copies what the encoder wrote onto the target; the error is an errno
  // (EINTR for a copy given up for a stop).
  [[nodiscard]] std::expected<void, int> forward();
  // Writes bytes of vplay's own onto the target, such as a header.
  [[nodiscard]] std::expected<void, int> send(std::span<const std::byte> bytes);

 private:
  StreamPump(int read_fd, int write_fd, int target_fd, std::size_t capacity_bytes)
      : read_fd_(read_fd),
        write_fd_(write_fd),
        target_fd_(target_fd),
        capacity_bytes_(capacity_bytes) {}

  int read_fd_;
  int write_fd_;
  int target_fd_;
  std::size_t capacity_bytes_;
};

// Whether libsndfile encodes the format `info` asks for at all, tried on a
// file that keeps nothing: so that a refusal on a stream can tell a sound
// the format cannot hold from a format that cannot be streamed.
[[nodiscard]] bool encodes(SF_INFO info);

// The 44-byte header of a WAV stream: with the sizes of `data_bytes` of
// samples, or, when its length is not known, with its sizes "unknown" as
// other tools write them on a pipe.
[[nodiscard]] std::array<std::uint8_t, 44> wav_stream_header(
    int rate_hz, int channels, int bits, std::optional<std::uint32_t> data_bytes);

}  // namespace huskal::player
