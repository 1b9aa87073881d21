// The byte source of a stream played as it arrives, keeping what the reader may go back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "player/voc/byte_source.hpp"

namespace huskal::player {

// An unnamed file in TMPDIR (or /tmp) that is gone when it is closed.
[[nodiscard]] sys::Result<int> unnamed_temporary_file();

// Reads a pipe, FIFO or socket as its writer sends, so that playing starts at
// once. Every byte read is kept until the reader forgets it (see
// ByteSource::forget_before), so it can go back to the start of a repeat: up
// to `memory_bytes` in memory, and beyond that in an unnamed temporary file,
// made when first needed and emptied once what is kept fits in memory again.
class StreamSource final : public voc::ByteSource {
 public:
  static constexpr std::size_t default_memory_bytes = 1024 * 1024;

  // Reads `fd`, which it closes at its end when it is `owned`.
  StreamSource(int fd, bool owned, std::size_t memory_bytes = default_memory_bytes);
  StreamSource(StreamSource&& other) noexcept;
  StreamSource& operator=(StreamSource&&) = delete;
  ~StreamSource() override;

  // Waits for the writer as long as it takes, unless the player is
  // interrupted; then the error is "interrupted".
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  // Back to a byte still kept, or forward to one already read.
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::optional<std::uint64_t> size() const override { return std::nullopt; }
  void forget_before(std::uint64_t offset) override;

  // Has `tick` called every few tens of milliseconds while a read waits for
  // the writer, so the caller can keep its display current; when it returns
  // false, the read ends as an interrupt ends it. An empty function calls
  // nothing.
  void while_waiting(std::function<bool()> tick) { tick_ = std::move(tick); }

 private:
  // Waits until the stream has bytes to read, or has ended.
  std::expected<void, std::string> wait_for_bytes();
  std::expected<void, std::string> keep(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> serve_kept(std::span<std::uint8_t> into);
  // Moves what is kept from the temporary file back into memory.
  void take_back_into_memory();

  int fd_;
  bool owned_;
  std::size_t memory_bytes_;
  std::function<bool()> tick_;
  bool ended_ = false;
  std::uint64_t position_ = 0;   // the offset of the next byte read() gives
  std::uint64_t received_ = 0;   // the bytes read from the stream so far
  std::uint64_t kept_from_ = 0;  // the first byte kept; the kept bytes end at received_
  // Kept in memory: the byte at kept_from_ is memory_[memory_start_].
  std::vector<std::uint8_t> memory_;
  std::size_t memory_start_ = 0;
  // Kept in the temporary file instead: the byte at offset x is at x - file_origin_.
  int file_ = -1;
  bool in_file_ = false;
  std::uint64_t file_origin_ = 0;
};

}  // namespace huskal::player
