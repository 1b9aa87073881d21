// How long a pass through a VOC file plays, and the widest sound in it.
#pragma once

#include <cstdint>

namespace huskal::voc {

// Frames and seconds of some stretch of sound; the frames saturate instead of
// wrapping, for repeats that multiply beyond any count.
struct Length {
  std::uint64_t frames = 0;
  double seconds = 0;

  void add(std::uint64_t more_frames, double rate_hz);
  // Adds `times` copies of `more`.
  void add(const Length& more, std::uint64_t times = 1);
  bool operator==(const Length&) const = default;
};

struct Totals {
  Length length;
  double max_rate_hz = 0;
  int max_channels = 0;
  // An endless repeat that plays sound was reached: without a limit on its
  // passes, the sound never ends (and the length is as long as a count goes).
  bool endless = false;

  bool operator==(const Totals&) const = default;
};

[[nodiscard]] std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
[[nodiscard]] std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b);

}  // namespace huskal::voc
