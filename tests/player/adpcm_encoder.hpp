// A small ADPCM encoder for the tests, since no common tool writes these codecs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/voc/codecs.hpp"

namespace huskal::testing {

// The 4, 2.6 and 2-bit codecs (adpcm4, adpcm2_6 and adpcm2). The result starts
// with the reference byte (the first sample). The encoder never picks a code
// whose step would leave 0..255, so decoders that clamp differently agree.
std::vector<std::uint8_t> encode_creative_adpcm(voc::Codec codec,
                                                std::span<const std::uint8_t> samples);

// The ADPCM of a 16-bit source (adpcm16); stereo input is interleaved
// and its codes alternate between the channels, high nibble first.
std::vector<std::uint8_t> encode_adpcm16(std::span<const std::int16_t> samples, int channels);

}  // namespace huskal::testing
