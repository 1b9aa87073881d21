// Additive synthesis of notes, with rounding to 8-bit unsigned and 16-bit signed samples.
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkdemo {

namespace {

// Builds tones as doubles and turns them into integer samples. A signal starts as silence of a
// fixed length, add_note mixes notes into it by addition, and normalise rescales the sum, which
// can go beyond 1 when notes overlap. The conversions come last and clamp whatever is still out of
// range.
constexpr double attack_s = 0.005;
constexpr double release_s = 0.020;

// Multiplies a linear attack, an exponential decay and a linear release; t_s counts from the
// note's start. With decay_s 0.5 and decay_factor 2, the decay part at 0.25 s is exp(-1), about
// 0.37. In a note shorter than 25 ms attack and release overlap, so it never reaches full level.
double envelope(double t_s, const Note& note, double decay_factor) {
  double level = std::min(1.0, t_s / attack_s);
  if (note.decay_s > 0.0) {
    level *= std::exp(-t_s * decay_factor / note.decay_s);
  }
  const double until_end_s = note.length_s - t_s;
  if (until_end_s < release_s) {
    level *= std::max(0.0, until_end_s / release_s);
  }
  return level;
}

}  // namespace

Signal Signal::of_length(double rate_hz, double length_s) {
  Signal signal;
  signal.rate_hz = rate_hz;
  signal.samples.assign(static_cast<std::size_t>(std::lround(rate_hz * length_s)), 0.0);
  return signal;
}

void add_note(Signal& signal, const Note& note, std::span<const Partial> partials) {
  const auto first = static_cast<std::size_t>(std::lround(note.start_s * signal.rate_hz));
  const auto count = static_cast<std::size_t>(std::lround(note.length_s * signal.rate_hz));
  // A note that runs past the end of the signal is cut off there; the signal doesn't grow.
  for (std::size_t i = 0; i < count && first + i < signal.samples.size(); ++i) {
    const double t_s = static_cast<double>(i) / signal.rate_hz;
    double value = 0.0;
    for (const Partial& partial : partials) {
      const double phase = 2.0 * std::numbers::pi * note.frequency_hz * partial.ratio * t_s;
      value += partial.amplitude * envelope(t_s, note, partial.decay_factor) * std::sin(phase);
    }
    signal.samples[first + i] += note.amplitude * value;
  }
}

void normalise(Signal& signal, double peak) {
  double largest = 0.0;
  for (const double sample : signal.samples) {
    largest = std::max(largest, std::abs(sample));
  }
  // A silent signal has no peak to scale from, and dividing by zero would fill it with NaN.
  if (largest == 0.0) {
    return;
  }
  for (double& sample : signal.samples) {
    sample *= peak / largest;
  }
}

std::vector<std::uint8_t> to_u8(std::span<const double> samples) {
  std::vector<std::uint8_t> out;
  out.reserve(samples.size());
  for (const double sample : samples) {
    // Silence lands on 128 and the range is 1 to 255, so 0 is not produced; 0.5 gives 191.5,
    // rounded to 192. Without the clamp, 1.1 would become 268 and wrap to 12.
    const long value = std::lround(128.0 + 127.0 * std::clamp(sample, -1.0, 1.0));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

std::vector<std::int16_t> to_s16(std::span<const double> samples) {
  std::vector<std::int16_t> out;
  out.reserve(samples.size());
  for (const double sample : samples) {
    out.push_back(static_cast<std::int16_t>(std::lround(32767.0 * std::clamp(sample, -1.0, 1.0))));
  }
  return out;
}

}  // namespace mkdemo
