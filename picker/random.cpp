// The random pick: a 24-bit generator seeded from the seconds of the clock.
#include "picker/random.hpp"

#include <bit>
#include <cmath>

namespace huskal::picker {

namespace {
constexpr std::uint32_t multiplier = 214013;
constexpr std::uint32_t increment = 2531011;
constexpr std::uint32_t state_mask = 0xFFFFFF;  // modulus 2^24
constexpr float divisor = 16777216.0f;

void put_two_digits(std::string& text, int value) {
  text += static_cast<char>('0' + value / 10);
  text += static_cast<char>('0' + value % 10);
}
}  // namespace

std::string time_of_day_text(const platform::ClockReading& reading) {
  int hours = reading.hours;
  int minutes = reading.minutes;
  int seconds = reading.seconds;
  if (reading.hundredths >= 50) {
    ++seconds;
  }
  if (seconds == 60) {
    seconds = 0;
    ++minutes;
  }
  if (minutes == 60) {
    minutes = 0;
    ++hours;
  }
  // A carry out of 23:59 wraps to the next day's midnight.
  if (hours == 24) {
    hours = 0;
  }

  std::string text;
  put_two_digits(text, hours);
  text += ':';
  put_two_digits(text, minutes);
  text += ':';
  put_two_digits(text, seconds);
  return text;
}

double seconds_value(const std::string& time_text) {
  const char tens = time_text[time_text.size() - 2];
  const char units = time_text[time_text.size() - 1];
  return (tens - '0') * 10.0 + (units - '0');
}

void seed_generator(Generator& generator, double seed) {
  const std::uint64_t encoding = std::bit_cast<std::uint64_t>(seed);
  const std::uint32_t fold =
      static_cast<std::uint32_t>(((encoding >> 32) ^ (encoding >> 48)) & 0xFFFF);
  generator.rnd_state = (generator.rnd_state & 0xFF) | (fold << 8);
}

float next_random(Generator& generator, float argument) {
  const std::uint32_t encoding = std::bit_cast<std::uint32_t>(argument);
  if ((encoding >> 16) != 0) {
    // A negative argument first sets the state from its own encoding.
    if (encoding >> 31) {
      generator.rnd_state = ((encoding & state_mask) + (encoding >> 24)) & state_mask;
    }
    generator.rnd_state = (generator.rnd_state * multiplier + increment) & state_mask;
  }
  // Exact: the state has at most 24 significant bits.
  return static_cast<float>(generator.rnd_state) / divisor;
}

float draw_pick(float r, float voc_count) {
  // Both significands have 24 bits, so the double product is exact.
  const double product = static_cast<double>(r) * static_cast<double>(voc_count);
  return static_cast<float>(std::floor(product) + 1.0);
}

}  // namespace huskal::picker
