// Frames on their way to a PipeWire graph: the ring that write() fills and the graph empties, and
// the clock of what is heard.
#include "player/sink/graph_feed.hpp"

#include <algorithm>
#include <cstring>

namespace huskal::player {

// Carries 16-bit frames from a writing thread to the graph's thread through a ring, and works out
// how many have been heard. put() advances head_ and take() advances tail_; both are running
// counts, so their difference is what the ring holds and their remainder by ring_frames_ is a
// place in it. take() also leaves the counts and the time that heard() reckons from. reset()
// resizes the ring outside the lock, so it must not overlap put() or take().
void GraphFeed::reset(std::size_t ring_frames, int channels, int rate_hz) {
  ring_frames_ = std::max<std::size_t>(ring_frames, 1);
  channels_ = static_cast<std::size_t>(std::max(channels, 1));
  rate_hz_ = std::max(rate_hz, 1);
  ring_.assign(ring_frames_ * channels_, 0);
  head_.store(0);
  tail_.store(0);
  started_.store(false);
  const std::lock_guard<std::mutex> hold(cycle_lock_);
  taken_ = 0;
  cycle_frames_ = 0;
  heard_at_ns_ = 0;
  timed_ = false;
  heard_ = 0;
}

std::size_t GraphFeed::room() const {
  return ring_frames_ - static_cast<std::size_t>(head_.load() - tail_.load());
}

void GraphFeed::put(const std::int16_t* from, std::size_t frames) {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const auto at = static_cast<std::size_t>(head % ring_frames_);
  // A block that passes the ring's end is copied in two parts: with 8 frames of ring, head 6 and 5
  // frames, 2 go to places 6 and 7 and 3 to places 0 to 2.
  const std::size_t first = std::min(frames, ring_frames_ - at);
  std::memcpy(ring_.data() + at * channels_, from, first * channels_ * sizeof(std::int16_t));
  std::memcpy(ring_.data(), from + first * channels_,
              (frames - first) * channels_ * sizeof(std::int16_t));
  head_.store(head + frames, std::memory_order_release);
}

void GraphFeed::take(std::int16_t* to, std::size_t frames, std::int64_t heard_at_ns) {
  const std::lock_guard<std::mutex> hold(cycle_lock_);
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  // Acquire pairs with the release in put(), so the samples counted here are already in the ring.
  const std::uint64_t held = head_.load(std::memory_order_acquire) - tail;
  const std::size_t taken =
      started_.load() ? static_cast<std::size_t>(std::min<std::uint64_t>(frames, held)) : 0;
  const auto at = static_cast<std::size_t>(tail % ring_frames_);
  const std::size_t first = std::min(taken, ring_frames_ - at);
  std::memcpy(to, ring_.data() + at * channels_, first * channels_ * sizeof(std::int16_t));
  std::memcpy(to + first * channels_, ring_.data(),
              (taken - first) * channels_ * sizeof(std::int16_t));
  std::memset(to + taken * channels_, 0, (frames - taken) * channels_ * sizeof(std::int16_t));
  tail_.store(tail + taken, std::memory_order_release);
  // The previous cycle's frames count as wholly taken only now, which makes taken_ the position of
  // this cycle's first frame.
  taken_ += cycle_frames_;
  cycle_frames_ = taken;
  heard_at_ns_ = heard_at_ns;
  timed_ = true;
}

std::uint64_t GraphFeed::drop() {
  const std::lock_guard<std::mutex> hold(cycle_lock_);
  tail_.store(head_.load());
  return taken_ + cycle_frames_;
}

std::uint64_t GraphFeed::heard(std::int64_t now_ns) const {
  const std::lock_guard<std::mutex> hold(cycle_lock_);
  if (timed_) {
    const double since_s = static_cast<double>(now_ns - heard_at_ns_) / 1e9;
    // With taken_ 4800, a cycle of 1024 and 48000 Hz, 10 ms after heard_at_ns_ gives 5280; the
    // clamp stops it at 5824.
    const double frames = static_cast<double>(taken_) + since_s * rate_hz_;
    const auto heard = static_cast<std::uint64_t>(
        std::clamp(frames, 0.0, static_cast<double>(taken_ + cycle_frames_)));
    heard_ = std::max(heard_, heard);
  }
  return heard_;
}

}  // namespace huskal::player
