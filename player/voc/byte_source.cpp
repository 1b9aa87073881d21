// The in-memory byte sources: a file's bytes, and a stream's.
#include "player/voc/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace huskal::voc {

// Serves bytes from memory through the ByteSource interface, either as a file of known size or as
// a stream. MemoryStream reads through an inner MemorySource and adds a pipe's limits: it tracks
// how far it has read and what may be forgotten, and refuses seeks outside that range.
MemorySource::MemorySource(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes)
    : bytes_(bytes), max_read_bytes_(std::max<std::size_t>(1, max_read_bytes)) {}

std::expected<std::size_t, std::string> MemorySource::read(std::span<std::uint8_t> into) {
  const std::size_t count = std::min({into.size(), max_read_bytes_, bytes_.size() - position_});
  if (count > 0) {
    std::memcpy(into.data(), bytes_.data() + position_, count);
  }
  position_ += count;
  return count;
}

std::expected<void, std::string> MemorySource::seek(std::uint64_t offset) {
  // A target past the end stops at the end and still succeeds; the next read then returns 0. This
  // also keeps the subtraction in read() from wrapping.
  position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  return {};
}

std::optional<std::uint64_t> MemorySource::size() const {
  return bytes_.size();
}

MemoryStream::MemoryStream(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes)
    : bytes_(bytes, max_read_bytes) {}

std::expected<std::size_t, std::string> MemoryStream::read(std::span<std::uint8_t> into) {
  const auto count = bytes_.read(into);
  position_ += *count;
  // Seeking back does not lower `read_end_`, so bytes read once can be reached again until they
  // are forgotten.
  read_end_ = std::max(read_end_, position_);
  most_kept_ = std::max(most_kept_, read_end_ - forgotten_);
  return count;
}

std::expected<void, std::string> MemoryStream::seek(std::uint64_t offset) {
  if (offset < forgotten_ || offset > read_end_) {
    ++refused_seeks_;
    return std::unexpected("seek out of a stream's reach");
  }
  position_ = static_cast<std::size_t>(offset);
  return bytes_.seek(offset);
}

void MemoryStream::forget_before(std::uint64_t offset) {
  forgotten_ = std::max(forgotten_, static_cast<std::size_t>(offset));
}

}  // namespace huskal::voc
