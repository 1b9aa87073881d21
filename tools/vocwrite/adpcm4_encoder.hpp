// A 4-bit ADPCM encoder for VOC sound data, built on the decoder's own step.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vocwrite {

// The decoder's state: the current unsigned 8-bit sample and the level (0 to 3).
struct Adpcm4State {
  int sample = 128;
  int level = 0;
};

// Applies one 4-bit code as the decoder does and returns the new sample.
int adpcm4_step(Adpcm4State& state, std::uint8_t code);

struct Adpcm4Encoding {
  // The block data: the reference byte, then two codes a byte, high nibble first.
  std::vector<std::uint8_t> data;
  // The samples a decoder gives for data, the reference byte included.
  std::vector<std::uint8_t> decoded;
};

// Encodes unsigned 8-bit samples; the first sample becomes the reference byte.
// Each later sample gets the code that brings the decoder nearest to it. When
// the codes do not fill the last byte, one more code repeats the last sample,
// so decoded may hold one sample more than samples.
[[nodiscard]] Adpcm4Encoding encode_adpcm4(std::span<const std::uint8_t> samples);

}  // namespace vocwrite
