// Sounds for the server tests: noise that is never silent, so that every frame lost or repeated
// shows.
#include "servers/sounds.hpp"

#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {

// Makes repeatable noise by stepping a linear congruential generator from the seed, as unsigned
// bytes from 0x30 to 0xCF, as 16-bit samples, or as samples wrapped in a VOC file.
std::vector<std::uint8_t> noise_u8(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  for (auto& byte : bytes) {
    seed = seed * 1'103'515'245U + 12'345U;
    byte = static_cast<std::uint8_t>(0x30 + (seed >> 16) % 0xA0);
  }
  return bytes;
}

std::vector<std::int16_t> noise_s16(std::size_t count, std::uint32_t seed) {
  std::vector<std::int16_t> samples(count);
  for (auto& sample : samples) {
    seed = seed * 1'103'515'245U + 12'345U;
    // The sum is unsigned and wraps for small draws; the cast brings the sign back. A draw of 0
    // gives -9000, one of 19999 gives 10999.
    sample = static_cast<std::int16_t>(1000 + (seed >> 16) % 20'000 - 10'000);
  }
  return samples;
}

std::vector<std::uint8_t> noise_voc(int rate_hz, double seconds, std::uint32_t seed) {
  // Part of a frame is cut off: 11025 Hz for 0.5 s gives 5512 frames.
  const auto frames = static_cast<std::size_t>(rate_hz * seconds);
  return vocwrite::VocWriter(vocwrite::voc_version_1_20)
      .new_sound_data(static_cast<std::uint32_t>(rate_hz), 16, vocwrite::Channels::mono,
                      vocwrite::Codec::pcm_s16, vocwrite::s16_bytes(noise_s16(frames, seed)))
      .terminator()
      .bytes();
}

}  // namespace huskal::testing
