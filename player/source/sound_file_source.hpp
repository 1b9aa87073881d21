// A sound file of another format (WAV, FLAC, AIFF, Ogg...) read through libsndfile, served as VOC
// bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sndfile.h>

#include "player/file_identity.hpp"
#include "player/voc/byte_source.hpp"

namespace huskal::player {

// The sound of a file that libsndfile reads, served as the bytes of a VOC
// file of 16-bit PCM (8-bit unsigned for 8-bit sound) at the file's rate and channels (a new-format
// sound block, continued in blocks of at most 16 MiB, and a terminator), decoded as they are read.
// So the file plays, seeks and exports through the VOC reader, sample for sample as libsndfile
// decodes it.
class SoundFileSource final : public voc::ByteSource {
 public:
  // The sound of the regular file on `fd`, which stays the caller's; nothing
  // when libsndfile does not read it, reads it as VOC (which vplay's own
  // reader has refused), or its rate or channels do not fit a VOC block.
  [[nodiscard]] static std::optional<SoundFileSource> open(int fd,
                                                           std::optional<FileIdentity> identity);
  SoundFileSource(SoundFileSource&& other) noexcept;
  SoundFileSource& operator=(SoundFileSource&&) = delete;
  ~SoundFileSource() override;

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> into) override;
  std::expected<void, std::string> seek(std::uint64_t offset) override;
  std::optional<std::uint64_t> size() const override { return size_bytes_; }

  [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }
  // What libsndfile says of the file.
  [[nodiscard]] const SF_INFO& info() const { return info_; }

 private:
  // A block of the VOC bytes: its header, then its share of the samples.
  struct Block {
    std::uint64_t offset;  // where its header starts
    std::vector<std::uint8_t> header;
    std::uint64_t data_from;  // the first byte of the samples it holds
    std::uint64_t data_bytes;
  };
  SoundFileSource(SNDFILE* file, const SF_INFO& info, std::optional<FileIdentity> identity);
  // Copies samples from byte `data_at` of the samples on; the error is a reason.
  std::expected<std::size_t, std::string> read_samples(std::uint64_t data_at,
                                                       std::span<std::uint8_t> into);

  SNDFILE* file_;
  SF_INFO info_;
  std::optional<FileIdentity> identity_;
  std::uint64_t sample_bytes_ = 2;  // 1 for 8-bit sound, served as unsigned bytes
  std::vector<Block> blocks_;
  std::uint64_t size_bytes_ = 0;
  std::uint64_t position_ = 0;
  // Frames decoded, from frame decoded_from_, and where libsndfile reads next.
  std::vector<std::int16_t> decoded_;
  std::uint64_t decoded_from_ = 0;
  std::uint64_t next_frame_ = 0;
};

}  // namespace huskal::player
