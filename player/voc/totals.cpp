// How long a pass through a VOC file plays, and the widest sound in it.
#include "player/voc/totals.hpp"

#include <limits>

namespace huskal::voc {

namespace {

constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > max_count - b ? max_count : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > max_count / b ? max_count : a * b;
}

void Length::add(std::uint64_t more_frames, double rate_hz) {
  frames = saturating_add(frames, more_frames);
  seconds += static_cast<double>(more_frames) / rate_hz;
}

void Length::add(const Length& more, std::uint64_t times) {
  frames = saturating_add(frames, saturating_multiply(more.frames, times));
  seconds += more.seconds * static_cast<double>(times);
}

}  // namespace huskal::voc
