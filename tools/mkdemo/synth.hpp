// A few building blocks for short tones: notes with envelopes, mixing, conversion to samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mkdemo {

// One partial of a tone: its frequency as a multiple of the note's, its
// amplitude, and how many times faster than the note it dies away.
struct Partial {
  double ratio = 1.0;
  double amplitude = 1.0;
  double decay_factor = 1.0;
};

struct Note {
  double start_s = 0.0;
  double frequency_hz = 440.0;
  double length_s = 0.5;
  double amplitude = 0.5;
  // Time for the tone to fall to 1/e; zero holds it level until the release.
  double decay_s = 0.0;
};

// A mono signal in the range -1 to 1 at a fixed rate.
struct Signal {
  double rate_hz = 11025.0;
  std::vector<double> samples;

  [[nodiscard]] static Signal of_length(double rate_hz, double length_s);
};

// Adds a note with the given partials: a 5 ms attack, an exponential decay,
// and a 20 ms release at the end of its length so nothing clicks.
void add_note(Signal& signal, const Note& note, std::span<const Partial> partials);

// Scales the signal so that its largest magnitude is peak.
void normalise(Signal& signal, double peak);

[[nodiscard]] std::vector<std::uint8_t> to_u8(std::span<const double> samples);
[[nodiscard]] std::vector<std::int16_t> to_s16(std::span<const double> samples);

}  // namespace mkdemo
