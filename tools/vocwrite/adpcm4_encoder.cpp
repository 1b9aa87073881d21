// The 4-bit ADPCM encoder: a greedy search over the sixteen codes at every sample.
#include "adpcm4_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vocwrite {

namespace {

// Encodes by running the decoder alongside: for each sample, best_code tries the codes on copies
// of the state, then encode_one applies the winner to the real state. The next choice therefore
// starts from what a decoder will really hold, not from the input, so rounding errors don't pile
// up. The codes are gathered first and packed in pairs at the end.
constexpr std::array<int, 4> level_multipliers = {1, 2, 4, 8};
constexpr int top_level = static_cast<int>(level_multipliers.size()) - 1;

std::uint8_t best_code(const Adpcm4State& state, int target) {
  std::uint8_t best = 0;
  int best_error = -1;
  // On a tie the lowest code wins, because only a smaller error replaces the best. At sample 128,
  // level 0, target 128, codes 0 and 8 both give 128, and 0 is kept.
  for (std::uint8_t code = 0; code < 16; ++code) {
    Adpcm4State trial = state;
    const int error = std::abs(adpcm4_step(trial, code) - target);
    if (best_error < 0 || error < best_error) {
      best = code;
      best_error = error;
    }
  }
  return best;
}

}  // namespace

int adpcm4_step(Adpcm4State& state, std::uint8_t code) {
  const int magnitude = code & 0x07;
  const int multiplier = level_multipliers[static_cast<std::size_t>(state.level)];
  // The step uses the level from before this code; the level changes only afterwards. At sample
  // 128, level 1, code 0x0D has magnitude 5 and multiplier 2, so delta is 11, the sample falls to
  // 117 and the level rises to 2.
  const int delta = magnitude * multiplier + multiplier / 2;
  const int moved = (code & 0x08) != 0 ? state.sample - delta : state.sample + delta;
  state.sample = std::clamp(moved, 0, 255);
  if (magnitude >= 5) {
    state.level = std::min(state.level + 1, top_level);
  } else if (magnitude == 0) {
    state.level = std::max(state.level - 1, 0);
  }
  return state.sample;
}

Adpcm4Encoding encode_adpcm4(std::span<const std::uint8_t> samples) {
  Adpcm4Encoding encoding;
  if (samples.empty()) {
    return encoding;
  }
  Adpcm4State state{samples.front(), 0};
  encoding.data.push_back(samples.front());
  encoding.decoded.push_back(samples.front());

  std::vector<std::uint8_t> codes;
  codes.reserve(samples.size());
  auto encode_one = [&](int target) {
    const std::uint8_t code = best_code(state, target);
    encoding.decoded.push_back(static_cast<std::uint8_t>(adpcm4_step(state, code)));
    codes.push_back(code);
  };
  for (const std::uint8_t sample : samples.subspan(1)) {
    encode_one(sample);
  }
  // The packing loop reads codes in pairs, so their count must be even. Four samples give three
  // codes; the added one makes two packed bytes and five decoded samples.
  if (codes.size() % 2 != 0) {
    encode_one(samples.back());
  }
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    encoding.data.push_back(static_cast<std::uint8_t>(codes[i] << 4 | codes[i + 1]));
  }
  return encoding;
}

}  // namespace vocwrite
