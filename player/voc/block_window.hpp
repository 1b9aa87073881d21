// The window of bytes the VOC reader looks at: a buffer over the byte source, and field readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "player/voc/byte_source.hpp"

namespace huskal::voc {

[[nodiscard]] inline std::uint16_t u16_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

[[nodiscard]] inline std::uint32_t u24_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

[[nodiscard]] inline std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The bytes from the reading position on, read from the source as they are
// asked for. A failed read ends the data like the end of the file; the error
// is kept for the reader to report.
class BlockWindow {
 public:
  explicit BlockWindow(ByteSource& source);

  // Moves the source back to its first byte; the window starts empty there.
  [[nodiscard]] std::expected<void, std::string> restart();

  // Makes up to `count` bytes available at the position; returns how many are.
  std::size_t ensure(std::size_t count);
  // The bytes at the position, `available()` of them.
  [[nodiscard]] const std::uint8_t* data() const { return buffer_.data() + pos_; }
  [[nodiscard]] std::size_t available() const { return end_ - pos_; }
  void advance(std::size_t count) { pos_ += count; }

  // The file offset of the position.
  [[nodiscard]] std::uint64_t offset() const { return buffer_offset_ + pos_; }
  // Moves the position to a file offset; false when the source cannot seek
  // there (the error is kept). A stream is moved forward by reading through
  // it: where it ends first, the position stops at its end, short of `target`.
  bool seek(std::uint64_t target);

  // The offset the reader may still go back to, from now on; nothing when it
  // never goes back before the position. A stream forgets the bytes before.
  void keep_from(std::optional<std::uint64_t> offset);

  [[nodiscard]] std::optional<std::uint64_t> size() const { return source_.size(); }
  [[nodiscard]] const std::optional<std::string>& read_error() const { return read_error_; }

 private:
  // Tells the source which bytes neither the window nor the reader needs again.
  void release();

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  bool source_done_ = false;
  std::optional<std::uint64_t> keep_from_;
  std::optional<std::string> read_error_;
};

}  // namespace huskal::voc
