// The random pick: a 24-bit generator seeded from the seconds of the clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.hpp"

namespace huskal::picker {

struct Generator {
  std::uint32_t rnd_state = 327680;  // 0x50000: every run starts here
};

// The time of day as "HH:MM:SS", rounded to the nearest second.
[[nodiscard]] std::string time_of_day_text(const platform::ClockReading& reading);

// The decimal value of the last two characters of a time-of-day text.
[[nodiscard]] double seconds_value(const std::string& time_text);

// Bits 8 to 23 of the state become a 16-bit fold of the seed's encoding.
void seed_generator(Generator& generator, double seed);

// With a positive argument: one step of the generator. With +0.0 (or any
// argument whose upper 16 bits are clear): the last result again. With a
// negative argument: the state is first set from the argument's encoding.
float next_random(Generator& generator, float argument);

// A whole number from 1 to `voc_count`: r times the count, formed exactly,
// rounded down, plus one.
[[nodiscard]] float draw_pick(float r, float voc_count);

}  // namespace huskal::picker
