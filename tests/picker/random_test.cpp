// The random pick: the clock text, the seed, the generator and the draw, with worked examples.
#include "picker/random.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace huskal::picker {
namespace {

float pick_for(std::uint32_t state_after_advance, float voc_count) {
  return draw_pick(static_cast<float>(state_after_advance) / 16777216.0f, voc_count);
}

TEST(Random, WorkedExamples) {
  struct Case {
    platform::ClockReading clock;
    const char* seconds;
    double seed;
    std::uint32_t seeded, advanced;
    float r;
    float picks[3];  // for voc_count 1, 7 and 512
  };
  const Case cases[] = {
      {{12, 34, 56, 20}, "56", 57.0, 0xC04C00, 0x15BAC3, 0.084881f, {1, 1, 44}},
      {{8, 15, 58, 49}, "58", 59.0, 0xC04D00, 0x59B7C3, 0.350460f, {1, 3, 180}},
      {{10, 15, 59, 62}, "00", 1.0, 0x3FF000, 0x26CEC3, 0.151592f, {1, 2, 78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const std::string text = time_of_day_text(c.clock);
    EXPECT_EQ(text.substr(6), c.seconds);
    EXPECT_EQ(seconds_value(text) + 1.0, c.seed);

    Generator generator;
    seed_generator(generator, c.seed);
    EXPECT_EQ(generator.rnd_state, c.seeded);
    const float r = next_random(generator, static_cast<float>(c.seed));
    EXPECT_EQ(generator.rnd_state, c.advanced);
    EXPECT_NEAR(r, c.r, 0.000001);
    const float counts[] = {1, 7, 512};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(draw_pick(r, counts[i]), c.picks[i]) << counts[i];
    }
  }
}

TEST(Random, SeedFoldsTheEncoding) {
  // clang-format off
  const std::pair<double, std::uint32_t> cases[] = {
      {1.0, 0x3FF000},
      {2.0, 0x400000},
      {57.0, 0xC04C00},
      {60.0, 0x404E00},
  };
  // clang-format on
  for (const auto& [seed, state] : cases) {
    Generator generator;
    seed_generator(generator, seed);
    EXPECT_EQ(generator.rnd_state, state) << seed;
  }
  // Only bits 8 to 23 are replaced: bits 0 to 7 from an earlier draw stay.
  Generator generator{0x1234AB};
  seed_generator(generator, 1.0);
  EXPECT_EQ(generator.rnd_state, 0x3FF0AB);
}

TEST(Random, AllSixtySeedsGiveDifferentStates) {
  std::set<std::uint32_t> states;
  for (int s = 1; s <= 60; ++s) {
    Generator generator;
    seed_generator(generator, s);
    states.insert(generator.rnd_state);
  }
  EXPECT_EQ(states.size(), 60u);
}

TEST(Random, DrawStaysWithinOneToCount) {
  EXPECT_EQ(pick_for(0xFFFFFF, 1), 1);
  EXPECT_EQ(pick_for(0xFFFFFF, 512), 512);
  EXPECT_EQ(pick_for(0xFFFFFF, 16777215), 16777215);
  EXPECT_EQ(pick_for(0, 512), 1);
  // The exact product is 4.99999988: rounded to single precision first it
  // would be 5.0 and give 6.
  EXPECT_EQ(pick_for(0xD55555, 6), 5);
}

TEST(Random, ClockRounding) {
  struct Case {
    platform::ClockReading clock;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {{12, 0, 10, 49}, "12:00:10"},
      {{12, 0, 10, 50}, "12:00:11"},
      {{12, 0, 59, 50}, "12:01:00"},
      {{12, 59, 59, 99}, "13:00:00"},
      {{23, 59, 59, 99}, "00:00:00"},
      {{0, 0, 0, 0}, "00:00:00"},
      {{9, 5, 7, 0}, "09:05:07"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(time_of_day_text(c.clock), c.text);
  }
}

TEST(Random, NextRandomArgumentSelectsTheAction) {
  Generator generator;
  seed_generator(generator, 57.0);
  const float first = next_random(generator, 57.0f);
  EXPECT_EQ(next_random(generator, 0.0f), first);
  EXPECT_EQ(generator.rnd_state, 0x15BAC3u);  // unchanged by 0.0

  // A negative argument sets the state from its encoding first, so it
  // always gives the same result.
  Generator a{0x123456}, b{0xABCDEF};
  EXPECT_EQ(next_random(a, -1.5f), next_random(b, -1.5f));
  // -1.5f is 0xBFC00000: (0xC00000 + 0xBF) advanced once.
  EXPECT_EQ(a.rnd_state, ((0xC000BFu * 214013u + 2531011u) & 0xFFFFFF));
  Generator c{0x42};
  next_random(c, -0.0f);
  EXPECT_EQ(c.rnd_state, ((0x80u * 214013u + 2531011u) & 0xFFFFFF));
  // Upper 16 bits clear but not zero: as +0.0.
  Generator d{0x777777};
  EXPECT_EQ(next_random(d, std::numeric_limits<float>::denorm_min()), 0x777777 / 16777216.0f);
}

}  // namespace
}  // namespace huskal::picker
