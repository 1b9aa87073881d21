// 8-bit samples as libsndfile stores them, made from the player's 16-bit samples.
#include "player/sink/eight_bit.hpp"

namespace huskal::player {

void top_bytes(std::span<const std::int16_t> samples, int offset, std::span<std::uint8_t> bytes) {
  const std::int16_t* from = samples.data();
  std::uint8_t* into = bytes.data();
  const std::size_t count = samples.size();
  for (std::size_t i = 0; i < count; ++i) {
    into[i] = static_cast<std::uint8_t>((from[i] >> 8) + offset);
  }
}

}  // namespace huskal::player
