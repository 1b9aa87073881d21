// What the listener is about to hear: the texts due at each time, and peak levels for the meter.
#include "player/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace huskal::player {

namespace {
// Holds two queues that are filled ahead of the sound, with texts and with peak levels, and
// emptied from the front as playback reports the time heard. Both are searched only at the front,
// so entries must be added in time order.
constexpr double slice_seconds = 0.05;
constexpr std::size_t max_waiting_texts = 256;
constexpr std::size_t max_levels = 4096;
}  // namespace

void Timeline::add_text(double at_seconds, std::string text) {
  texts_.push_back({at_seconds, std::move(text)});
}

void Timeline::add_levels(double at_seconds, std::span<const std::int16_t> samples, int channels,
                          double rate_hz) {
  // At 11025 Hz a slice is 551 frames, or 1102 samples in stereo. The lower bound of one frame
  // keeps the loop below moving at tiny rates.
  const auto slice_samples = static_cast<std::size_t>(
      std::max(1.0, std::round(rate_hz * slice_seconds)) * std::max(channels, 1));
  for (std::size_t start = 0; start < samples.size(); start += slice_samples) {
    const auto slice = samples.subspan(start, std::min(slice_samples, samples.size() - start));
    int peak = 0;
    for (const std::int16_t sample : slice) {
      // Widened to int first, as 32768 does not fit 16 bits; the division by 32767 is capped at 1
      // for the same sample.
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    const double end_seconds =
        at_seconds + static_cast<double>((start + slice.size()) /
                                         static_cast<std::size_t>(std::max(channels, 1))) /
                         rate_hz;
    if (levels_.size() == max_levels) {
      levels_.pop_front();
    }
    levels_.push_back({end_seconds, std::min(1.0, peak / 32767.0)});
  }
}

std::vector<std::string> Timeline::take_texts(double heard_seconds) {
  std::vector<std::string> due;
  // With 257 texts waiting, the oldest is released even if its time has not come.
  while (!texts_.empty() &&
         (texts_.front().at_seconds <= heard_seconds || texts_.size() > max_waiting_texts)) {
    due.push_back(std::move(texts_.front().text));
    texts_.pop_front();
  }
  return due;
}

double Timeline::peak_at(double heard_seconds) {
  // The last level is kept, so the meter holds it when no later one has arrived.
  while (levels_.size() > 1 && levels_.front().end_seconds <= heard_seconds) {
    levels_.pop_front();
  }
  return levels_.empty() ? 0 : levels_.front().peak;
}

}  // namespace huskal::player
