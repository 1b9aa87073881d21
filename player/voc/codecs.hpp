// The sample codecs of VOC data: the table of their facts, and the PCM, G.711 and ADPCM decoders.
#pragma once

#include <array>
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

// What the player knows of a codec, beside how it decodes.
struct CodecFacts {
  Codec codec;
  std::string_view name;
  // The width of the values it decodes to: 8 for 8-bit PCM and the ADPCM of
  // 8-bit sounds (every 16-bit sample a multiple of 256), else 16.
  int decoded_bits;
  // Whether its data starts with a reference byte at each new sound block.
  bool reference_byte;
  // Its data gives `samples` samples for every `per_bytes` bytes.
  std::uint8_t samples;
  std::uint8_t per_bytes;
};

// Every codec the player decodes. A new codec is its number in `Codec`, a
// row here, and the case in the decoder's switch (RunningSound::decode_bytes)
// that -Wswitch then asks for.
inline constexpr auto codec_table = std::to_array<CodecFacts>({
    {Codec::pcm_u8, "8-bit PCM", 8, false, 1, 1},
    {Codec::adpcm4, "4-bit ADPCM", 8, true, 2, 1},
    {Codec::adpcm2_6, "2.6-bit ADPCM", 8, true, 3, 1},
    {Codec::adpcm2, "2-bit ADPCM", 8, true, 4, 1},
    {Codec::pcm_s16, "16-bit PCM", 16, false, 1, 2},
    {Codec::alaw, "A-law", 16, false, 1, 1},
    {Codec::mulaw, "u-law", 16, false, 1, 1},
    {Codec::adpcm16, "16-bit ADPCM", 16, false, 2, 1},
});

static_assert(
    [] {
      for (std::size_t i = 0; i < codec_table.size(); ++i) {
        for (std::size_t j = i + 1; j < codec_table.size(); ++j) {
          if (codec_table[i].codec == codec_table[j].codec) {
            return false;
          }
        }
      }
      return true;
    }(),
    "a codec number is listed twice");

// The row of a codec number, or nothing for a number no codec has.
[[nodiscard]] constexpr const CodecFacts* find_codec(std::uint16_t value) {
  for (const CodecFacts& row : codec_table) {
    if (static_cast<std::uint16_t>(row.codec) == value) {
      return &row;
    }
  }
  return nullptr;
}

// How a value outside the table answers: a codec named "unknown" of
// 16-bit samples, one a byte.
inline constexpr CodecFacts unlisted_codec{Codec{0xFFFF}, "unknown", 16, false, 1, 1};

// The row of `codec`.
[[nodiscard]] constexpr const CodecFacts& facts_of(Codec codec) {
  const CodecFacts* row = find_codec(static_cast<std::uint16_t>(codec));
  return row != nullptr ? *row : unlisted_codec;
}

[[nodiscard]] constexpr bool is_known_codec(std::uint16_t value) {
  return find_codec(value) != nullptr;
}
[[nodiscard]] constexpr std::string_view codec_name(Codec codec) {
  return facts_of(codec).name;
}
[[nodiscard]] constexpr int decoded_bits(Codec codec) {
  return facts_of(codec).decoded_bits;
}
[[nodiscard]] constexpr bool has_reference_byte(Codec codec) {
  return facts_of(codec).reference_byte;
}
// The most samples one byte of data can give; used to size decoding steps.
[[nodiscard]] constexpr std::size_t max_samples_per_byte(Codec codec) {
  const CodecFacts& row = facts_of(codec);
  return (row.samples + row.per_bytes - 1u) / row.per_bytes;
}
// The samples a run of `bytes` data bytes gives, the first of them a
// reference byte where `reference` says so and the codec has one.
[[nodiscard]] constexpr std::uint64_t samples_in(Codec codec, std::uint64_t bytes, bool reference) {
  const CodecFacts& row = facts_of(codec);
  if (reference && row.reference_byte) {
    return bytes == 0 ? 0 : 1 + (bytes - 1) * row.samples;
  }
  return bytes * row.samples / row.per_bytes;
}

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
