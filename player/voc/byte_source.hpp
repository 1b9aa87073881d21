// The byte source the VOC reader pulls from, and an in-memory source for buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace huskal::voc {

// A readable sequence of bytes. Reads may return fewer bytes than asked for;
// a read of 0 bytes means the end. A file knows its size and seeks anywhere.
// A stream (a pipe) does not know its size until a read meets its end, and
// seeks only back to bytes it has kept and forward to the bytes it has read:
// its readers go further forward by reading.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual std::expected<std::size_t, std::string> read(
      std::span<std::uint8_t> into) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> seek(std::uint64_t offset) = 0;
  // The size in bytes; nothing for a stream.
  [[nodiscard]] virtual std::optional<std::uint64_t> size() const = 0;
  // No byte before `offset` is read again, so a stream need not keep them.
  virtual void forget_before(std::uint64_t offset) { (void)offset; }
};

// Serves a buffer it does not own, at most max_read_bytes per read, so tests can
// feed a decoder one byte at a time.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes = SIZE_MAX);
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::optional<std::uint64_t> size() const override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t max_read_bytes_;
  std::size_t position_ = 0;
};

// Serves a buffer as a pipe serves its bytes: no size, and no seek back before
// what the reader said it may forget, nor forward past what has been read.
// Tests and the fuzzer read streams through it; it counts the seeks it
// refused and the most bytes a real stream would have had to keep.
class MemoryStream final : public ByteSource {
 public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes = SIZE_MAX);
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::optional<std::uint64_t> size() const override { return std::nullopt; }
  void forget_before(std::uint64_t offset) override;

  [[nodiscard]] int refused_seeks() const { return refused_seeks_; }
  [[nodiscard]] std::size_t most_kept() const { return most_kept_; }

 private:
  MemorySource bytes_;
  std::size_t position_ = 0;
  std::size_t read_end_ = 0;
  std::size_t forgotten_ = 0;
  std::size_t most_kept_ = 0;
  int refused_seeks_ = 0;
};

}  // namespace huskal::voc
