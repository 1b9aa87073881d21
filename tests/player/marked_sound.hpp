// A sound with markers, texts and a repeat, for the runs that keep them in a written file and
// describe that file.
#pragma once

#include <cstdint>
#include <utility>

#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {

// Distinct 8-bit samples, so that a sample out of place shows.
inline vocwrite::Bytes ramp8(std::size_t count, unsigned step) {
  vocwrite::Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * step + step);
  }
  return bytes;
}

// 10 000 Hz sound of 1000 frames, marker 5, a repeat of 500 frames played
// three times with marker 6 at its end, 300 frames and a last text; with the
// marker and text blocks, or without them.
inline vocwrite::Bytes marked(bool with_blocks) {
  vocwrite::VocWriter voc;
  if (with_blocks) {
    voc.text("Intro \x1b\xC3\xA9\xFF");
  }
  voc.sound_data(156, vocwrite::Codec::pcm_u8, ramp8(1000, 3));
  if (with_blocks) {
    voc.marker(5);
  }
  voc.repeat_start(2).sound_data(156, vocwrite::Codec::pcm_u8, ramp8(500, 5));
  if (with_blocks) {
    voc.marker(6);
  }
  voc.repeat_end().sound_data(156, vocwrite::Codec::pcm_u8, ramp8(300, 7));
  if (with_blocks) {
    voc.text("end");
  }
  return std::move(voc.terminator()).bytes();
}

}  // namespace huskal::testing
