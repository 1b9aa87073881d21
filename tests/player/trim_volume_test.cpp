// The stretch played (--start, --length) and its volume, on decoded segments.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "player/trim_volume.hpp"

namespace {

using huskal::player::Stretch;
using huskal::player::TrimVolume;
using Samples = std::vector<std::int16_t>;

// What one call of take is given: samples interleaved by channel, at one rate.
struct Segment {
  double rate_hz;
  int channels;
  Samples samples;
};

// 1, 2, 3, ... as many as asked, from `first`.
Samples ramp(std::size_t count, std::int16_t first = 1) {
  // The values number the samples from 1, so an expected result tells which were kept: ramp(7, 4)
  // is seven samples starting with the fourth.
  Samples samples(count);
  std::iota(samples.begin(), samples.end(), first);
  return samples;
}

// Without a length the stretch runs to the end of the sound; a volume of 1 leaves the samples as
// they are.
Stretch stretch(double start_seconds, std::optional<double> length_seconds = std::nullopt,
                double volume = 1) {
  return {start_seconds, length_seconds, volume};
}

// One TrimVolume takes the segments in order, since it carries the position in the file from call
// to call.
Samples kept(const Stretch& stretch, const std::vector<Segment>& segments) {
  TrimVolume trim(stretch);
  Samples out;
  for (const Segment& segment : segments) {
    const auto piece = trim.take(segment.samples, segment.rate_hz, segment.channels);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// Times become frames at the segment's own rate, to the nearest one: 0.00026 s at 10000 Hz is 2.6,
// so 3 frames are skipped. In stereo, 0.0001 s skips one frame, which is two samples, and the
// 0.0002 s kept are four samples, 3 to 6.
TEST(TrimVolume, KeepsTheStretchAskedFor) {
  struct Case {
    const char* name;
    Stretch stretch;
    std::vector<Segment> segments;
    Samples expected;
  };
  const Case cases[] = {
      {"everything", stretch(0), {{10000, 1, ramp(4)}}, ramp(4)},
      {"a start", stretch(0.0003), {{10000, 1, ramp(10)}}, ramp(7, 4)},
      {"a start at the nearest frame", stretch(0.00026), {{10000, 1, ramp(10)}}, ramp(7, 4)},
      {"a start in the second segment",
       stretch(0.0007),
       {{10000, 1, ramp(5)}, {10000, 1, ramp(5, 6)}},
       ramp(3, 8)},
      {"a start and a length", stretch(0.0002, 0.0004), {{10000, 1, ramp(10)}}, ramp(4, 3)},
      {"a length across segments",
       stretch(0, 0.0007),
       {{10000, 1, ramp(5)}, {10000, 1, ramp(5, 6)}},
       ramp(7)},
      {"a length past the end", stretch(0, 9.0), {{10000, 1, ramp(5)}}, ramp(5)},
      {"a start past the end", stretch(1.0), {{10000, 1, ramp(5)}}, {}},
      // 4 ms at 1000 Hz, then 0.5 ms into the 10000 Hz segment.
      {"after a change of rate",
       stretch(0.0045),
       {{1000, 1, ramp(4)}, {10000, 1, ramp(10, 5)}},
       ramp(5, 10)},
      {"whole stereo frames", stretch(0.0001, 0.0002), {{10000, 2, ramp(8)}}, ramp(4, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kept(c.stretch, c.segments), c.expected);
  }
}

// A segment lasts 0.01 s, which has no exact binary form, so a plain sum of a thousand of them
// could drift off the frame.
TEST(TrimVolume, AStartAfterManySegmentsGathersNoRoundingError) {
  // 1,000 segments of 441 frames at 44,100 Hz: 10 s. Frame 220,500 is 5 s.
  std::vector<Segment> segments;
  for (int i = 0; i < 1000; ++i) {
    Samples samples(441);
    for (std::size_t j = 0; j < samples.size(); ++j) {
      // The value is the frame's number in the whole file, wrapped at 30000 to fit 16 bits. The
      // first frame kept is thus 10500 and the last 24599.
      samples[j] = static_cast<std::int16_t>((i * 441 + static_cast<int>(j)) % 30000);
    }
    segments.push_back({44100, 1, samples});
  }
  const Samples out = kept(stretch(5.0, 1.0), segments);
  ASSERT_EQ(out.size(), 44100u);
  EXPECT_EQ(out.front(), 220500 % 30000);
  EXPECT_EQ(out.back(), (220500 + 44099) % 30000);
}

// 0.0003 s is 3 frames: two from the first call, one from the second, and then the stretch is
// done.
TEST(TrimVolume, AnEndedStretchTakesNothingMore) {
  TrimVolume trim(stretch(0, 0.0003));
  EXPECT_EQ(trim.take(ramp(2), 10000, 1).size(), 2u);
  EXPECT_FALSE(trim.done());
  EXPECT_EQ(trim.take(ramp(2), 10000, 1).size(), 1u);
  EXPECT_TRUE(trim.done());
  EXPECT_TRUE(trim.take(ramp(2), 10000, 1).empty());
}

// Doubling 20000 clips to 32767, while 16383 becomes 32766 and just fits. Halving 3 gives 1.5,
// rounded to 2, and -3 gives -2.
TEST(TrimVolume, ScalesClipsAndRounds) {
  struct Case {
    double volume;
    Samples in;
    Samples out;
  };
  const Case cases[] = {
      {2, {100, 20000, -20000, -32768, 16383}, {200, 32767, -32768, -32768, 32766}},
      // Halves round away from zero.
      {0.5, {3, -3, 1, -1, 32767, -32768}, {2, -2, 1, -1, 16384, -16384}},
      {0, {5, -32768, 32767}, {0, 0, 0}},
      {1, {5, -32768, 32767}, {5, -32768, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(kept(stretch(0, std::nullopt, c.volume), {{8000, 1, c.in}}), c.out);
  }
}

// Copies the piece within the expression that made it, while a temporary vector passed to take
// still exists.
Samples taken(std::span<const std::int16_t> piece) {
  return {piece.begin(), piece.end()};
}

// A seek: the stretch aimed anew while the file's time goes on.
TEST(TrimVolume, AimedAnewItSkipsOrPlaysOnAndKeepsTheFilesTime) {
  TrimVolume trim(stretch(0));
  EXPECT_EQ(trim.take(ramp(10), 10000, 1).size(), 10u);  // 0 to 1 ms
  trim.aim(0.0015, 0.0003);                              // ahead: frames 15 to 17
  EXPECT_TRUE(trim.take(ramp(4, 11), 10000, 1).empty());
  // This segment holds frames 14 to 23 with the values 15 to 24. Frame 15 is the first wanted, so
  // the values are 16, 17 and 18.
  EXPECT_EQ(taken(trim.take(ramp(10, 15), 10000, 1)), ramp(3, 16));
  EXPECT_TRUE(trim.done());
  // Aiming anew also clears done; otherwise nothing more would be taken.
  trim.aim(0.0001, std::nullopt);  // passed already: on from the next segment
  EXPECT_FALSE(trim.done());
  EXPECT_EQ(taken(trim.take(ramp(2, 25), 10000, 1)), ramp(2, 25));
  // The file's time counts frames skipped as well as played: 10 + 4 + 10 + 2 = 26 at 10000 Hz.
  EXPECT_DOUBLE_EQ(trim.file_seconds(), 0.0026);
}

TEST(TrimVolume, TheKeysGainGoesOnTopOfTheVolume) {
  TrimVolume trim(stretch(0, std::nullopt, 0.5));
  trim.set_gain(2);
  // Together a factor of 1: the samples pass as they are.
  EXPECT_EQ(taken(trim.take(Samples{7, -32768, 32767}, 8000, 1)), (Samples{7, -32768, 32767}));
  // A new gain applies from the next take on.
  trim.set_gain(0);
  EXPECT_EQ(taken(trim.take(Samples{7, -32768}, 8000, 1)), (Samples{0, 0}));
}

}  // namespace
