// Sounds for the server tests: noise that is never silent, so that every frame lost or repeated
// shows.
#pragma once

#include <cstdint>
#include <vector>

namespace huskal::testing {

std::vector<std::uint8_t> noise_u8(std::size_t count, std::uint32_t seed);
std::vector<std::int16_t> noise_s16(std::size_t count, std::uint32_t seed);

// A VOC file of 16-bit mono noise at a rate, `seconds` long.
std::vector<std::uint8_t> noise_voc(int rate_hz, double seconds, std::uint32_t seed = 1);

}  // namespace huskal::testing
