// A small ADPCM encoder for the tests, since no common tool writes these codecs.
#include "tests/player/adpcm_encoder.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace huskal::testing {

namespace {

// Encodes by trial: the codes a slot can hold are tried for each sample, and the one whose decoded
// value lies nearest is kept. The 8-bit path looks up a Variant, then carries one Creative state
// through best_code and apply, so a code starts from what a decoder would have reached and not
// from the source sample. encode_adpcm16 stands alone, with a predictor and a step for each
// channel. Both drop trailing samples that do not fill a byte.
struct Variant {
  int code_bits;
  std::vector<int> multipliers;
  int up_at;  // level rises when the magnitude reaches this
};

Variant variant_of(voc::Codec codec) {
  switch (codec) {
    case voc::Codec::adpcm4: return {4, {1, 2, 4, 8}, 5};
    case voc::Codec::adpcm2_6: return {3, {1, 2, 4, 8, 10}, 3};
    default: return {2, {1, 2, 4, 8, 16, 32}, 1};
  }
}

// The decoder's state after the codes so far. level indexes multipliers and stays within them
// because apply checks both ends.
struct Creative {
  int sample;
  int level;
};

// Applies one code; false when its step would leave 0..255.
bool apply(const Variant& v, Creative& s, int code) {
  const int sign_bit = 1 << (v.code_bits - 1);
  const int m = code & (sign_bit - 1);
  const int a = v.multipliers[static_cast<std::size_t>(s.level)];
  // For adpcm4 at level 2, code 11 has m = 3 and a = 4, so the sample falls by 3 * 4 + 2 = 14.
  const int delta = m * a + a / 2;
  const int next = (code & sign_bit) ? s.sample - delta : s.sample + delta;
  // Leaves before anything is stored, so a refused code does not disturb the state.
  if (next < 0 || next > 255) {
    return false;
  }
  s.sample = next;
  if (m >= v.up_at && s.level + 1 < static_cast<int>(v.multipliers.size())) {
    ++s.level;
  } else if (m == 0 && s.level > 0) {
    --s.level;
  }
  return true;
}

// The best code for `target`; `even_only` for the last slot of a 2.6-bit byte.
int best_code(const Variant& v, Creative& s, int target, bool even_only) {
  int best = -1;
  int best_error = INT_MAX;
  Creative best_state = s;
  // Some code always fits: at magnitude 0 the step is a / 2, at most 16, which stays in range in
  // at least one direction, and both such codes are even. On a tie the lower code wins.
  for (int code = 0; code < (1 << v.code_bits); ++code) {
    if (even_only && (code & 1)) {
      continue;
    }
    Creative trial = s;
    if (apply(v, trial, code) && std::abs(trial.sample - target) < best_error) {
      best = code;
      best_error = std::abs(trial.sample - target);
      best_state = trial;
    }
  }
  s = best_state;
  return best;
}

}  // namespace

std::vector<std::uint8_t> encode_creative_adpcm(voc::Codec codec,
                                                std::span<const std::uint8_t> samples) {
  std::vector<std::uint8_t> out;
  if (samples.empty()) {
    return out;
  }
  const Variant v = variant_of(codec);
  Creative state{samples[0], 0};
  out.push_back(samples[0]);
  const std::size_t per_byte = voc::max_samples_per_byte(codec);
  for (std::size_t i = 1; i + per_byte <= samples.size(); i += per_byte) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < per_byte; ++k) {
      const bool last_of_2_6 = codec == voc::Codec::adpcm2_6 && k == 2;
      const int code = best_code(v, state, samples[i + k], last_of_2_6);
      if (codec == voc::Codec::adpcm4) {
        byte = (byte << 4) | static_cast<unsigned>(code);
      } else if (codec == voc::Codec::adpcm2_6) {
        // 3 + 3 + 2 bits fill the byte. even_only made the dropped low bit 0, so code 6 (110) is
        // stored as 3 (11) without loss.
        byte = last_of_2_6 ? (byte << 2) | (static_cast<unsigned>(code) >> 1)
                           : (byte << 3) | static_cast<unsigned>(code);
      } else {
        byte = (byte << 2) | static_cast<unsigned>(code);
      }
    }
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

std::vector<std::uint8_t> encode_adpcm16(std::span<const std::int16_t> samples, int channels) {
  static constexpr std::array<int, 8> table{230, 230, 230, 230, 307, 409, 512, 614};
  std::array<int, 2> predictor{0, 0};
  std::array<int, 2> step{511, 511};
  std::vector<std::uint8_t> out;
  std::vector<unsigned> nibbles;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // channels must be 1 or 2: it is the divisor here, and the state arrays hold two entries.
    const std::size_t c = i % static_cast<std::size_t>(channels);
    int best = 0;
    long best_error = LONG_MAX;
    int best_p = 0;
    for (int nibble = 0; nibble < 16; ++nibble) {
      const int m = nibble & 7;
      const int diff = ((2 * m + 1) * step[c]) >> 3;
      const int decayed = (predictor[c] * 254) >> 8;
      const int p = std::clamp((nibble & 8) ? decayed - diff : decayed + diff, -32768, 32767);
      const long error = std::labs(static_cast<long>(p) - samples[i]);
      if (error < best_error) {
        best_error = error;
        best = nibble;
        best_p = p;
      }
    }
    predictor[c] = best_p;
    // Magnitude 7 takes a step of 511 to 511 * 614 / 256 = 1225; magnitude 0 would give 459, which
    // the clamp lifts back to 511.
    step[c] = std::clamp((step[c] * table[static_cast<std::size_t>(best & 7)]) >> 8, 511, 32767);
    nibbles.push_back(static_cast<unsigned>(best));
  }
  for (std::size_t i = 0; i + 1 < nibbles.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>((nibbles[i] << 4) | nibbles[i + 1]));
  }
  return out;
}

}  // namespace huskal::testing
