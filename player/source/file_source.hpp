// Opening a sound to play: a file, a stream kept whole in a file, or one read as it arrives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "player/file_identity.hpp"
#include "player/source/sound_file_source.hpp"
#include "player/source/stream_source.hpp"
#include "player/voc/byte_source.hpp"

namespace huskal::player {

// How a stream (a pipe, a FIFO, a socket) is read.
enum class StreamReading {
  // As it arrives, so that playing starts at once; its length is not known.
  as_it_arrives,
  // To its end first, into an unnamed temporary file, so that it can be read
  // twice (once to learn its length and widest samples) like a file.
  whole_first,
};

class FileSource;
using SoundSource = std::variant<FileSource, StreamSource, SoundFileSource>;

// Opens the sound at `path`, or standard input for "-", for reading; a pipe,
// FIFO or socket as `streams` says. A file is read as what its content is:
// a VOC file by vplay's own reader, else a sound file libsndfile reads
// through it, else as a VOC file that the reader will refuse. A stream that does not begin as a VOC
// file is refused as soon as its first bytes show it. A directory or a
// device is refused without being opened. The error is a plain reason.
[[nodiscard]] std::expected<SoundSource, std::string> open_sound(const std::string& path,
                                                                 StreamReading streams);

// A file, or a stream kept whole in an unnamed temporary file.
class FileSource final : public voc::ByteSource {
 public:
  // Reads the regular file on `fd`, of `size_bytes`, which it closes at its
  // end when it is `owned`.
  FileSource(int fd, bool owned, std::uint64_t size_bytes, std::optional<FileIdentity> identity)
      : fd_(fd), owned_(owned), size_bytes_(size_bytes), identity_(identity) {}
  // Reads the stream on `from_fd` to its end into an unnamed temporary file,
  // which the sound is then read from. A stream that does not begin as a VOC
  // file is kept only as far as its header, which the reader then refuses as
  // it would a file's.
  [[nodiscard]] static std::expected<FileSource, std::string> copy_of_stream(int from_fd);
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
  int fd_;
  bool owned_;
  std::uint64_t size_bytes_;
  std::optional<FileIdentity> identity_;
};

// A sound found and opened.
struct Input {
  SoundSource source;
  std::string path;        // the file found, "-" for standard input
  std::string shown_name;  // how messages name it: the name given, or "standard input"

  [[nodiscard]] voc::ByteSource& bytes() {
    return std::visit([](auto& opened) -> voc::ByteSource& { return opened; }, source);
  }
  // The stream being read as it arrives, if the sound is one.
  [[nodiscard]] StreamSource* stream() { return std::get_if<StreamSource>(&source); }
  // The file read, when the sound is read from a file.
  [[nodiscard]] std::optional<FileIdentity> identity() const {
    if (const auto* other = std::get_if<SoundFileSource>(&source)) {
      return other->identity();
    }
    const auto* file = std::get_if<FileSource>(&source);
    return file != nullptr ? file->identity() : std::nullopt;
  }
  // The sound file of another format than VOC, if the sound is one.
  [[nodiscard]] const SoundFileSource* sound_file() const {
    return std::get_if<SoundFileSource>(&source);
  }
};

// How messages name the sound at `path`: "standard input" for "-".
[[nodiscard]] std::string input_name(const std::string& name);

}  // namespace huskal::player
