// 8-bit samples as libsndfile stores them, made from the player's 16-bit samples.
#pragma once

#include <cstdint>
#include <span>

namespace huskal::player {

// Writes into `bytes` (as long as `samples`) the top byte of each sample plus
// `offset` (128 for unsigned 8-bit samples, 0 for signed ones), the rule by
// which libsndfile turns a 16-bit sample into an 8-bit one.
void top_bytes(std::span<const std::int16_t> samples, int offset, std::span<std::uint8_t> bytes);

}  // namespace huskal::player
