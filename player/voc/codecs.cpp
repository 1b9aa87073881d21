// The sample codecs of VOC data: the G.711 and ADPCM decoders.
#include "player/voc/codecs.hpp"

#include <algorithm>
#include <array>

namespace huskal::voc {

// Turns coded bytes into signed 16-bit samples. The G.711 functions are stateless, while the ADPCM
// ones change the state they are given, so codes must be decoded in order and with the same state
// throughout. The 8-bit ADPCM codecs differ in how they split a byte and in their multiplier
// tables, and share creative_step() for the arithmetic.
std::int16_t alaw_to_linear(std::uint8_t code) {
  const unsigned a = code ^ 0x55u;
  int magnitude = static_cast<int>((a & 0x0Fu) << 4);
  const unsigned segment = (a & 0x70u) >> 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    // Code 0x80 becomes 0xD5 after the XOR: low bits 5 give 80, segment 5 gives (80 + 264) << 4,
    // and the set sign bit makes it +5504.
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<std::int16_t>((a & 0x80u) ? magnitude : -magnitude);
}

std::int16_t mulaw_to_linear(std::uint8_t code) {
  const unsigned u = ~code & 0xFFu;
  // Code 0x00 inverts to 0xFF: (120 + 132) << 7 is 32256, and taking off the bias of 132 gives
  // -32124.
  const int magnitude = ((static_cast<int>(u & 0x0Fu) << 3) + 0x84) << ((u & 0x70u) >> 4);
  return static_cast<std::int16_t>((u & 0x80u) ? (0x84 - magnitude) : (magnitude - 0x84));
}

namespace {

// One code: the sign and magnitude move the sample by the level's multiplier,
// then the level steps up or down, saturating at both ends.
std::int16_t creative_step(CreativeAdpcmState& state, bool negative, int magnitude,
                           std::span<const int> multipliers, bool level_up, bool level_down) {
  // The level must be below the size of this codec's table, so a state from a codec with a longer
  // table may not fit.
  const int multiplier = multipliers[static_cast<std::size_t>(state.level)];
  // At multiplier 4, magnitude 3 moves the sample by 12 + 2 = 14. The clamp to 0..255 makes the
  // later cast to a byte lossless.
  const int delta = magnitude * multiplier + multiplier / 2;
  state.sample = std::clamp(negative ? state.sample - delta : state.sample + delta, 0, 255);
  if (level_up && state.level + 1 < static_cast<int>(multipliers.size())) {
    ++state.level;
  } else if (level_down && state.level > 0) {
    --state.level;
  }
  return u8_to_s16(static_cast<std::uint8_t>(state.sample));
}

constexpr std::array<int, 4> multipliers_4bit{1, 2, 4, 8};
constexpr std::array<int, 5> multipliers_2_6bit{1, 2, 4, 8, 10};
constexpr std::array<int, 6> multipliers_2bit{1, 2, 4, 8, 16, 32};

std::int16_t code_4bit(CreativeAdpcmState& state, unsigned code) {
  const int m = static_cast<int>(code & 7u);
  return creative_step(state, (code & 8u) != 0, m, multipliers_4bit, m >= 5, m == 0);
}

std::int16_t code_2_6bit(CreativeAdpcmState& state, unsigned code) {
  const int m = static_cast<int>(code & 3u);
  return creative_step(state, (code & 4u) != 0, m, multipliers_2_6bit, m == 3, m == 0);
}

std::int16_t code_2bit(CreativeAdpcmState& state, unsigned code) {
  const int m = static_cast<int>(code & 1u);
  return creative_step(state, (code & 2u) != 0, m, multipliers_2bit, m == 1, m == 0);
}

}  // namespace

std::size_t decode_creative_byte(Codec codec, CreativeAdpcmState& state, std::uint8_t byte,
                                 std::int16_t* out) {
  switch (codec) {
    case Codec::adpcm4:
      out[0] = code_4bit(state, byte >> 4);
      out[1] = code_4bit(state, byte & 0x0Fu);
      return 2;
    case Codec::adpcm2_6:
      out[0] = code_2_6bit(state, byte >> 5);
      out[1] = code_2_6bit(state, (byte >> 2) & 7u);
      // The last code has only 2 bits, so it is shifted into the 3-bit form with a zero low bit.
      // Its magnitude is 0 or 2, which never raises the level.
      out[2] = code_2_6bit(state, (byte & 3u) << 1);
      return 3;
    case Codec::adpcm2:
      out[0] = code_2bit(state, byte >> 6);
      out[1] = code_2bit(state, (byte >> 4) & 3u);
      out[2] = code_2bit(state, (byte >> 2) & 3u);
      out[3] = code_2bit(state, byte & 3u);
      return 4;
    default: return 0;
  }
}

std::int16_t decode_adpcm16_nibble(Adpcm16State& state, unsigned nibble) {
  static constexpr std::array<int, 8> adaptation{230, 230, 230, 230, 307, 409, 512, 614};
  const int m = static_cast<int>(nibble & 7u);
  // From the initial state, nibble 7 gives (15 * 511) >> 3 = 958 as the new predictor, and the
  // step grows to (511 * 614) >> 8 = 1225.
  const int diff = ((2 * m + 1) * state.step) >> 3;
  const int decayed = (state.predictor * 254) >> 8;
  state.predictor = std::clamp((nibble & 8u) ? decayed - diff : decayed + diff, -32768, 32767);
  // Magnitudes 0 to 3 shrink the step and larger ones grow it; the floor of 511 keeps it from
  // dying out.
  state.step = std::clamp((state.step * adaptation[static_cast<std::size_t>(m)]) >> 8, 511, 32767);
  return static_cast<std::int16_t>(state.predictor);
}

}  // namespace huskal::voc
