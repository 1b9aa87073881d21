// The demo sounds: short VOC files that each show a different part of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkdemo {

struct DemoSound {
  std::string file_name;
  std::vector<std::uint8_t> bytes;
};

// A bell chime in 8-bit mono at 11025 Hz: block 8, then block 1 and block 2 continuations.
[[nodiscard]] DemoSound chime();
// Three rising pips in 4-bit ADPCM at 8000 Hz: one block 1.
[[nodiscard]] DemoSound blip();
// A rising sweep that moves from left to right, 16-bit stereo at 22050 Hz: one block 9.
[[nodiscard]] DemoSound sweep();
// A plucked figure repeated three times with rests of silence, a marker, a closing chord.
[[nodiscard]] DemoSound figure();
// A tune in two voices, 8-bit stereo at 22050 Hz, told in two text blocks.
[[nodiscard]] DemoSound story();

[[nodiscard]] std::vector<DemoSound> all_demo_sounds();

}  // namespace mkdemo
