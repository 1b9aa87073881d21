// The stretch of the sound that is played or written, and its loudness: a stage before resampling.
#include "player/trim_volume.hpp"

#include <algorithm>
#include <cmath>

namespace huskal::player {

namespace {

// The frame of the current run of one rate nearest to `seconds`, within 0 to
// `frames`.
std::uint64_t frame_at(double seconds, double run_start_seconds, double rate_hz,
                       std::uint64_t run_frames, std::uint64_t frames) {
  // Both times count from the run's start, then the frames already passed come off. For 2.5 s in a
  // run begun at 2 s, at 8000 Hz with 3000 frames gone, this is 4000 - 3000 = 1000.
  const double at =
      std::round((seconds - run_start_seconds) * rate_hz) - static_cast<double>(run_frames);
  if (!(at > 0)) {
    return 0;
  }
  return at >= static_cast<double>(frames) ? frames : static_cast<std::uint64_t>(at);
}

}  // namespace

std::span<const std::int16_t> TrimVolume::take(std::span<const std::int16_t> samples,
                                               double rate_hz, int channels) {
  if (done_ || samples.empty()) {
    return {};
  }
  if (rate_hz != run_rate_hz_) {
    // file_seconds() still needs the old rate and frame count, so it must be read before they are
    // replaced.
    run_start_seconds_ = file_seconds();
    run_rate_hz_ = rate_hz;
    run_frames_ = 0;
  }
  const auto width = static_cast<std::size_t>(std::max(channels, 1));
  const std::uint64_t frames = samples.size() / width;
  const std::uint64_t first =
      frame_at(stretch_.start_seconds, run_start_seconds_, rate_hz, run_frames_, frames);
  std::uint64_t last = frames;
  if (stretch_.length_seconds) {
    last = frame_at(stretch_.start_seconds + *stretch_.length_seconds, run_start_seconds_, rate_hz,
                    run_frames_, frames);
    // An end exactly on the segment's last frame does not set this yet; the next segment that is
    // not empty does, and yields nothing.
    done_ = last < frames;
  }
  // Counted before the early return, so frames skipped ahead of the start still move the file's
  // time on.
  run_frames_ += frames;
  if (first >= last) {
    return {};
  }
  samples = samples.subspan(first * width, (last - first) * width);
  const double volume = stretch_.volume * gain_;
  if (volume == 1.0) {
    // At full volume the caller gets a view of its own samples; otherwise the view is of scaled_,
    // which the next scaling overwrites.
    return samples;
  }
  scaled_.resize(samples.size());
  std::transform(samples.begin(), samples.end(), scaled_.begin(), [volume](std::int16_t sample) {
    const double scaled = std::clamp(sample * volume, -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::lround(scaled));
  });
  return scaled_;
}

// Leaves the run's start and frame count alone, as they describe the file's position, not the
// stretch.
void TrimVolume::aim(double start_seconds, std::optional<double> length_seconds) {
  stretch_.start_seconds = start_seconds;
  stretch_.length_seconds = length_seconds;
  done_ = false;
}

}  // namespace huskal::player
