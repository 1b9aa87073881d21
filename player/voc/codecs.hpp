// The sample codecs of VOC data: PCM, G.711 and the four ADPCM variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace huskal::voc {

// Codec numbers as the file stores them (type 1/8 `pack`, type 9 `format`).
enum class Codec : std::uint16_t {
  pcm_u8 = 0,
  adpcm4 = 1,
  adpcm2_6 = 2,
  adpcm2 = 3,
  pcm_s16 = 4,
  alaw = 6,
  mulaw = 7,
  adpcm16 = 0x200,
};

[[nodiscard]] bool is_known_codec(std::uint16_t value);
[[nodiscard]] std::string_view codec_name(Codec codec);

// The width of the values the codec decodes to: 8 for 8-bit PCM and the
// ADPCM of 8-bit sounds (every 16-bit sample a multiple of 256), else 16.
[[nodiscard]] int decoded_bits(Codec codec);

// Whether the codec's data starts with a reference byte at each new sound block.
[[nodiscard]] bool has_reference_byte(Codec codec);

// The most samples one byte of data can give; used to size decoding steps.
[[nodiscard]] std::size_t max_samples_per_byte(Codec codec);

[[nodiscard]] std::int16_t alaw_to_linear(std::uint8_t code);
[[nodiscard]] std::int16_t mulaw_to_linear(std::uint8_t code);

[[nodiscard]] constexpr std::int16_t u8_to_s16(std::uint8_t sample) {
  return static_cast<std::int16_t>((sample - 128) * 256);
}

// State of the 4, 2.6 and 2-bit ADPCM: the current 8-bit sample and the level.
struct CreativeAdpcmState {
  int sample = 128;
  int level = 0;
  bool operator==(const CreativeAdpcmState&) const = default;
};

// Decodes one byte of 4, 2.6 or 2-bit codes into 16-bit samples; returns how many.
std::size_t decode_creative_byte(Codec codec, CreativeAdpcmState& state, std::uint8_t byte,
                                 std::int16_t* out);

// State of one channel of the ADPCM of a 16-bit source.
struct Adpcm16State {
  int predictor = 0;
  int step = 511;
  bool operator==(const Adpcm16State&) const = default;
};

[[nodiscard]] std::int16_t decode_adpcm16_nibble(Adpcm16State& state, unsigned nibble);

}  // namespace huskal::voc
