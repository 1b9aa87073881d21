// The ring a PipeWire stream is fed from, and its clock of what is heard, without a server.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/sink/graph_feed.hpp"

namespace {

using huskal::player::GraphFeed;

constexpr std::int64_t ms = 1'000'000;  // nanoseconds

// `frames` stereo frames numbered from `first`: both samples of frame n are n.
std::vector<std::int16_t> numbered(int first, int frames) {
  std::vector<std::int16_t> samples;
  for (int n = first; n < first + frames; ++n) {
    samples.push_back(static_cast<std::int16_t>(n));
    samples.push_back(static_cast<std::int16_t>(n));
  }
  return samples;
}

std::vector<std::int16_t> take(GraphFeed& feed, int frames, std::int64_t heard_at_ns = 0) {
  std::vector<std::int16_t> cycle(2 * static_cast<std::size_t>(frames), -1);
  feed.take(cycle.data(), static_cast<std::size_t>(frames), heard_at_ns);
  return cycle;
}

TEST(GraphFeed, FramesComeOutInOrderAcrossTheEndOfTheRing) {
  GraphFeed feed;
  feed.reset(5, 2, 48'000);
  feed.start(true);
  feed.put(numbered(1, 3).data(), 3);
  EXPECT_EQ(take(feed, 2), numbered(1, 2));
  EXPECT_EQ(feed.room(), 4U);
  // Frames 4 to 7 fill the ring past its end, back to its start.
  feed.put(numbered(4, 4).data(), 4);
  EXPECT_EQ(feed.room(), 0U);
  // Five frames held, then silence for the sixth the graph wants.
  std::vector<std::int16_t> expected = numbered(3, 5);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(take(feed, 6), expected);
  EXPECT_EQ(feed.room(), 5U);
}

TEST(GraphFeed, SilenceUntilTheSoundStarts) {
  GraphFeed feed;
  feed.reset(8, 2, 48'000);
  feed.put(numbered(1, 2).data(), 2);
  EXPECT_EQ(take(feed, 3), std::vector<std::int16_t>(6, 0));
  EXPECT_EQ(feed.room(), 6U);  // nothing was taken
  feed.start(true);
  std::vector<std::int16_t> expected = numbered(1, 2);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(take(feed, 3), expected);
}

TEST(GraphFeed, HeardFromEachCycleOnAndNeverPastWhatWasTaken) {
  GraphFeed feed;
  feed.reset(100, 2, 1'000);  // a frame a millisecond
  feed.start(true);
  feed.put(numbered(1, 10).data(), 10);
  EXPECT_EQ(feed.heard(5 * ms), 0U);  // no cycle yet
  (void)take(feed, 4, 10 * ms);
  struct Case {
    std::int64_t now_ns;
    std::uint64_t heard;
  };
  const Case first_cycle[] = {{9 * ms, 0}, {10 * ms, 0}, {12 * ms, 2}, {14 * ms, 4}, {90 * ms, 4}};
  for (const Case& c : first_cycle) {
    SCOPED_TRACE(c.now_ns);
    EXPECT_EQ(feed.heard(c.now_ns), c.heard);
  }
  (void)take(feed, 4, 95 * ms);
  // Before the second cycle's first frame is heard the count stays where it was.
  const Case second_cycle[] = {{94 * ms, 4}, {96 * ms, 5}, {120 * ms, 8}};
  for (const Case& c : second_cycle) {
    SCOPED_TRACE(c.now_ns);
    EXPECT_EQ(feed.heard(c.now_ns), c.heard);
  }
}

TEST(GraphFeed, DropKeepsWhatTheGraphTook) {
  GraphFeed feed;
  feed.reset(16, 2, 1'000);
  feed.start(true);
  feed.put(numbered(1, 10).data(), 10);
  (void)take(feed, 4, 0);
  EXPECT_EQ(feed.drop(), 4U);
  EXPECT_EQ(feed.room(), 16U);
  EXPECT_EQ(take(feed, 2, 10 * ms), std::vector<std::int16_t>(4, 0));
  // What is put in after the drop is what plays next.
  feed.put(numbered(20, 2).data(), 2);
  EXPECT_EQ(take(feed, 2, 20 * ms), numbered(20, 2));
  EXPECT_EQ(feed.heard(1'000 * ms), 6U);
}

}  // namespace
