// The byte source of a sound to play: a file, or a stream kept in a temporary file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "player/voc/byte_source.hpp"

namespace huskal::player {

// Which file on which device: two names for the same file have the same identity.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSource final : public voc::ByteSource {
 public:
  // Opens the sound at `path`, or standard input for "-", for reading. A
  // pipe, FIFO or socket is read to its end first into an unnamed temporary
  // file, so that it can be read twice (once to learn its length) and
  // repeats can go back in it; a stream that does not begin as a VOC file is
  // refused as soon as its first bytes show it. A directory or a device is
  // refused without being opened. The error is a plain reason.
  [[nodiscard]] static std::expected<FileSource, std::string> open(const std::string& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::optional<std::uint64_t> size() const override { return size_bytes_; }

  // The file read, when the sound is read from a file rather than from a
  // copy of a stream.
  [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  FileSource(int fd, bool owned, std::uint64_t size_bytes, std::optional<FileIdentity> identity)
      : fd_(fd), owned_(owned), size_bytes_(size_bytes), identity_(identity) {}
  // Reads the stream on `from_fd` to its end into an unnamed temporary file,
  // which the sound is then read from. A stream that does not begin as a VOC
  // file is kept only as far as its header, which the reader then refuses as
  // it would a file's.
  static std::expected<FileSource, std::string> keep_stream(int from_fd);
  int fd_;
  bool owned_;
  std::uint64_t size_bytes_;
  std::optional<FileIdentity> identity_;
};

// A sound found and opened.
struct Input {
  FileSource source;
  std::string path;        // the file found, "-" for standard input
  std::string shown_name;  // how messages name it: the name given, or "standard input"
};

// How messages name the sound at `path`: "standard input" for "-".
[[nodiscard]] std::string input_name(const std::string& name);

}  // namespace huskal::player
