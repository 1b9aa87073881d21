// The stretch of the sound that is played or written, and its loudness: a stage before resampling.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace huskal::player {

struct Stretch {
  double start_seconds = 0;
  std::optional<double> length_seconds;  // to the end when empty
  double volume = 1.0;                   // a factor, 0 or more
};

class TrimVolume {
 public:
  explicit TrimVolume(const Stretch& stretch) : stretch_(stretch) {}

  // The part of a decoded segment (interleaved, whole frames) that lies in
  // the stretch, scaled by the volume; clipped samples take the largest
  // value of their sign, never wrap. Empty when none of it lies there. A
  // time in the stretch is played from the frame nearest to it. The span
  // stays valid until the next call.
  [[nodiscard]] std::span<const std::int16_t> take(std::span<const std::int16_t> samples,
                                                   double rate_hz, int channels);
  // Whether the stretch is over, so no further segment can be taken.
  [[nodiscard]] bool done() const { return done_; }
  // Takes a new stretch from `start_seconds` in the file, for `length_seconds`
  // or to the end, while the file's time goes on: a start still ahead is
  // skipped to, one already passed plays on from the next segment.
  void aim(double start_seconds, std::optional<double> length_seconds);
  [[nodiscard]] double start_seconds() const { return stretch_.start_seconds; }
  // A factor on top of the volume, as the volume keys set it (0 is silent).
  void set_gain(double factor) { gain_ = factor; }
  // The time in the file at which the next segment starts.
  [[nodiscard]] double file_seconds() const {
    return run_start_seconds_ + static_cast<double>(run_frames_) / run_rate_hz_;
  }

 private:
  Stretch stretch_;
  // Time is kept as whole frames since the last change of rate, so a long
  // sound at one rate gathers no rounding error.
  double run_start_seconds_ = 0;
  double run_rate_hz_ = 1;
  std::uint64_t run_frames_ = 0;
  bool done_ = false;
  double gain_ = 1.0;
  std::vector<std::int16_t> scaled_;
};

}  // namespace huskal::player
