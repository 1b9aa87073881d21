// A byte source over an open file, read through POSIX calls.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "player/voc/byte_source.hpp"

namespace huskal::player {

class FileSource final : public voc::ByteSource {
 public:
  // Opens `path` for reading; the error is the system's reason.
  [[nodiscard]] static std::expected<FileSource, std::string> open(const std::string& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::uint64_t size() const override { return size_bytes_; }

 private:
  FileSource(int fd, std::uint64_t size_bytes) : fd_(fd), size_bytes_(size_bytes) {}
  int fd_;
  std::uint64_t size_bytes_;
};

}  // namespace huskal::player
