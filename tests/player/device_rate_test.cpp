// The rate and the buffer a device is opened with.
#include <gtest/gtest.h>

#include <optional>

#include "player/sink/sdl_sink.hpp"

namespace {

using huskal::player::buffer_frames;
using huskal::player::device_rate_hz;

// The asked rate wins even at 1000 Hz, and the preferred one wins over the sound's. Otherwise
// distance decides: 10000 is 1025 from 11025 but 2000 from 8000, and 46050 is 1950 from both 44100
// and 48000.
TEST(DeviceRate, AskedElsePreferredElseTheNearestStandardRate) {
  struct Case {
    std::optional<int> asked_hz;
    std::optional<int> preferred_hz;
    int sound_hz;
    int rate_hz;
  };
  const Case cases[] = {
      {1000, 48000, 22050, 1000},
      {std::nullopt, 48000, 8000, 48000},
      {std::nullopt, std::nullopt, 1, 8000},
      {std::nullopt, std::nullopt, 100, 8000},
      {std::nullopt, std::nullopt, 8000, 8000},
      {std::nullopt, std::nullopt, 10000, 11025},
      {std::nullopt, std::nullopt, 22222, 22050},
      {std::nullopt, std::nullopt, 44100, 44100},
      {std::nullopt, std::nullopt, 46050, 48000},  // halfway: the higher
      {std::nullopt, std::nullopt, 384000, 192000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound_hz);
    EXPECT_EQ(device_rate_hz(c.asked_hz, c.preferred_hz, c.sound_hz), c.rate_hz);
  }
}

// Each expected count is the power of two nearest to 40 ms of frames: 8000 Hz gives 320, so 256,
// and 48000 Hz gives 1920, so 2048.
TEST(DeviceRate, BuffersHoldAbout40Milliseconds) {
  struct Case {
    int rate_hz;
    int frames;
  };
  // clang-format off
  const Case cases[] = {
      {1000, 32},
      {8000, 256},
      {11025, 512},
      {44100, 2048},
      {48000, 2048},
      {96000, 4096},
      {192000, 8192},
      {384000, 16384},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_hz);
    EXPECT_EQ(buffer_frames(c.rate_hz), c.frames);
  }
}

}  // namespace
