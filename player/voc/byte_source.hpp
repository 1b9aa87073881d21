// The byte source the VOC reader pulls from, and an in-memory source for buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace huskal::voc {

// A readable, seekable sequence of bytes of known size. Reads may return fewer
// bytes than asked for; a read of 0 bytes means the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(
      std::span<std::uint8_t> into) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> seek(std::uint64_t offset) = 0;
  [[nodiscard]] virtual std::uint64_t size() const = 0;
};

// Serves a buffer it does not own, at most max_read_bytes per read, so tests can
// feed a decoder one byte at a time.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes = SIZE_MAX);
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::uint64_t size() const override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t max_read_bytes_;
  std::size_t position_ = 0;
};

}  // namespace huskal::voc
