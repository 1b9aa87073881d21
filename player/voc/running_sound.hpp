// The running sound: the format continuation blocks follow, and the decoders' state across blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "player/voc/codecs.hpp"

namespace huskal::voc {

struct SoundFormat {
  Codec codec = Codec::pcm_u8;
  int channels = 1;
  double rate_hz = 0;
  bool operator==(const SoundFormat&) const = default;
};

// What a sound block started and its continuation blocks go on with: the
// format, the ADPCM state, and the parts of a sample or frame that a block
// boundary cut. Decoding and counting go through the same state, so the frames
// a count gives are the frames decoding gives.
class RunningSound {
 public:
  // A type 1 or 9 block starts a new transfer in `format`.
  void start(const SoundFormat& format);
  // A sound block that cannot be played: there is no running sound, and its
  // continuation blocks are skipped without a word of their own.
  void stop_unplayable();

  [[nodiscard]] bool running() const { return running_; }
  [[nodiscard]] bool stopped_unplayable() const { return stopped_unplayable_; }
  [[nodiscard]] const SoundFormat& format() const { return format_; }

  // The frames a block's `bytes` of data hold on their own, as a listing shows them.
  [[nodiscard]] std::uint64_t block_frames(std::uint64_t bytes, bool new_transfer) const;

  // The whole frames `bytes` more of data give, without decoding them.
  std::uint64_t count(std::uint64_t bytes);

  // The most data bytes one decode call may take for `capacity` samples of room.
  [[nodiscard]] std::size_t max_bytes(std::size_t capacity) const;
  // Decodes `count` data bytes into `out`; returns the samples of the whole
  // frames written there. A sample left over from a cut frame waits for the next call.
  std::size_t decode(const std::uint8_t* data, std::size_t count, std::int16_t* out);

  bool operator==(const RunningSound&) const = default;

 private:
  std::size_t decode_bytes(const std::uint8_t* data, std::size_t count, std::int16_t* out);

  bool running_ = false;
  bool stopped_unplayable_ = false;
  SoundFormat format_;
  CreativeAdpcmState creative_;
  std::array<Adpcm16State, 2> adpcm16_{};
  unsigned next_channel_ = 0;  // channel of the next 16-bit ADPCM nibble
  bool reference_pending_ = false;
  // The first byte of a 16-bit sample cut by a block boundary; when counting,
  // only whether there is one.
  std::optional<std::uint8_t> odd_byte_;
  // The first sample of a stereo frame cut by a block boundary; when counting,
  // only whether there is one.
  std::optional<std::int16_t> odd_sample_;
};

}  // namespace huskal::voc
