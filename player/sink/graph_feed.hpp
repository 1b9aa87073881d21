// Frames on their way to a PipeWire graph: the ring that write() fills and the graph empties, and
// the clock of what is heard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace huskal::player {

// One thread puts frames in; the graph's thread takes a cycle's worth at a
// time, without waiting on the other but for the few instructions that
// drop() and the clock share with it. The sound starts when start() says
// so: until then, and whenever the ring runs dry, the graph gets silence.
class GraphFeed {
 public:
  // Empties the ring and sizes it, for frames of `channels` 16-bit samples
  // at `rate_hz`.
  void reset(std::size_t ring_frames, int channels, int rate_hz);

  // The frames put() can take now.
  [[nodiscard]] std::size_t room() const;
  // Copies frames in behind those the ring holds; at most room().
  void put(const std::int16_t* from, std::size_t frames);
  // Whether the graph takes the ring's frames, or silence.
  void start(bool started) { started_.store(started); }

  // In the graph's thread: fills `frames` frames at `to` with the ring's
  // frames while started, silence for the rest, and notes that the first of
  // them is heard at `heard_at_ns` (on CLOCK_MONOTONIC).
  void take(std::int16_t* to, std::size_t frames, std::int64_t heard_at_ns);

  // Drops the frames the graph has not taken; returns the count it took
  // since reset(), which is where the next frame put in will be heard.
  std::uint64_t drop();
  // The frames heard at `now_ns`: those taken in the graph's last cycle
  // count at the rate from when the first of them is heard, and no more
  // than were taken. Never less than it said before.
  [[nodiscard]] std::uint64_t heard(std::int64_t now_ns) const;

 private:
  std::vector<std::int16_t> ring_;
  std::size_t ring_frames_ = 1;
  std::size_t channels_ = 1;
  int rate_hz_ = 1;
  // Frames put in at head_ and taken at tail_, counted since reset().
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
  std::atomic<bool> started_{false};
  // What the graph's thread and drop() or heard() share.
  mutable std::mutex cycle_lock_;
  std::uint64_t taken_ = 0;         // frames taken before the last cycle's
  std::uint64_t cycle_frames_ = 0;  // frames taken in the last cycle
  std::int64_t heard_at_ns_ = 0;    // when the first of them is heard
  bool timed_ = false;              // whether a cycle has taken any
  mutable std::uint64_t heard_ = 0;
};

}  // namespace huskal::player
