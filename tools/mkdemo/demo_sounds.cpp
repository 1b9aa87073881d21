// Composes the demo sounds and lays each out in VOC blocks.
#include "demo_sounds.hpp"

#include <adpcm4_encoder.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <voc_writer.hpp>

#include "synth.hpp"

namespace mkdemo {

namespace {

using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// Partials of a small struck bell; the upper ones die away sooner.
constexpr std::array<Partial, 4> bell = {{
    {1.0, 1.0, 1.0},
    {2.0, 0.45, 1.6},
    {2.76, 0.3, 2.4},
    {5.4, 0.12, 4.0},
}};

// Partials of a plucked string.
constexpr std::array<Partial, 4> pluck = {{
    {1.0, 1.0, 1.0},
    {2.0, 0.5, 1.5},
    {3.0, 0.25, 2.0},
    {4.0, 0.12, 2.5},
}};

// A soft, round tone for the tune.
constexpr std::array<Partial, 3> flute = {{
    {1.0, 1.0, 1.0},
    {2.0, 0.2, 1.0},
    {3.0, 0.06, 1.0},
}};

// A single partial at the note's own frequency: a pure tone without overtones.
constexpr std::array<Partial, 1> sine = {{{1.0, 1.0, 1.0}}};

// Equal temperament from A at 440 Hz: three semitones up is 440 × 2^(3/12) = 523.25, and an octave
// doubles it to 1046.50.
constexpr double c5_hz = 523.25;
constexpr double d5_hz = 587.33;
constexpr double e5_hz = 659.26;
constexpr double g5_hz = 783.99;
constexpr double c6_hz = 1046.50;
constexpr double a4_hz = 440.00;
constexpr double g4_hz = 392.00;
constexpr double e4_hz = 329.63;
constexpr double c3_hz = 130.81;
constexpr double f3_hz = 174.61;
constexpr double g3_hz = 196.00;

// Block 1 and block 2 bodies are kept to a few kilobytes, as recorders wrote them.
constexpr std::size_t chunk_bytes = 4096;

// A silence block stores its length in samples minus one: 0.12 s at 10000 Hz gives 1200 - 1 =
// 1199. The length must round to between 1 and 65536 samples to fit the 16-bit field.
std::uint16_t silence_count(double length_s, double rate_hz) {
  return static_cast<std::uint16_t>(std::lround(length_s * rate_hz) - 1);
}

// The rate a one-byte time constant really gives.
double tc_rate_hz(std::uint8_t tc) {
  // The byte counts microseconds per sample down from 256, so 131 gives 1000000 / 125 = 8000 Hz.
  // Few rates are hit exactly, so sounds stored with such a byte are rendered at this rate to keep
  // their pitch.
  return 1'000'000.0 / (256.0 - tc);
}

// Interleaves two channels, left first.
std::vector<double> interleave(const Signal& left, const Signal& right) {
  // The left channel sets the length, so the right one must have at least as many samples. Left
  // {1, 2} and right {3, 4} become 1, 3, 2, 4.
  std::vector<double> out;
  out.reserve(left.samples.size() * 2);
  for (std::size_t i = 0; i < left.samples.size(); ++i) {
    out.push_back(left.samples[i]);
    out.push_back(right.samples[i]);
  }
  return out;
}

// A block 8 and a block 1 of 8-bit sound at about rate_hz, any rest in block 2 continuations.
void put_pcm_u8(VocWriter& voc, std::span<const std::uint8_t> data, double rate_hz,
                Channels channels) {
  // Block 1 has no channel field, so its time constant covers the samples of both channels: 22050
  // Hz in stereo counts as 44100. Block 8 comes first because it describes the sound block that
  // follows it.
  const double total_rate_hz = rate_hz * static_cast<double>(channels);
  voc.extended(vocwrite::time_constant16(rate_hz, channels), Codec::pcm_u8, channels);
  const std::size_t first = std::min(chunk_bytes, data.size());
  voc.sound_data(vocwrite::time_constant(total_rate_hz), Codec::pcm_u8, data.first(first));
  // 10000 bytes become 4096 in block 1, then continuations of 4096 and 1808. Data of up to 4096
  // bytes needs no continuation. The chunk size is even, so a stereo pair is not split between
  // blocks.
  for (std::size_t at = first; at < data.size(); at += chunk_bytes) {
    voc.continuation(data.subspan(at, std::min(chunk_bytes, data.size() - at)));
  }
}

}  // namespace

DemoSound chime() {
  constexpr double rate_hz = 11025.0;
  Signal signal = Signal::of_length(rate_hz, 1.8);
  const std::array<double, 3> strikes_hz = {g5_hz, e5_hz, c5_hz};
  // Strikes start at 0, 0.35 and 0.7 s, and each rings on to the end at 1.8 s, so they overlap.
  for (std::size_t i = 0; i < strikes_hz.size(); ++i) {
    add_note(signal,
             {.start_s = 0.35 * static_cast<double>(i),
              .frequency_hz = strikes_hz[i],
              .length_s = 1.8 - 0.35 * static_cast<double>(i),
              .amplitude = 1.0,
              .decay_s = 0.35},
             bell);
  }
  // Overlapping notes of amplitude 1.0 add up, so the level is settled before the conversion to 8
  // bits.
  normalise(signal, 0.8);
  VocWriter voc(vocwrite::voc_version_1_10);
  put_pcm_u8(voc, to_u8(signal.samples), rate_hz, Channels::mono);
  voc.terminator();
  return {"chime.voc", voc.bytes()};
}

DemoSound blip() {
  // The time constant is chosen first and the signal rendered at the rate it stands for, so
  // playback keeps the written pitches.
  const std::uint8_t tc = vocwrite::time_constant(8000.0);
  Signal signal = Signal::of_length(tc_rate_hz(tc), 1.0);
  // The amplitude stays small enough for the codes to follow the wave closely.
  const std::array<Note, 3> pips = {{
      {.start_s = 0.05, .frequency_hz = 880.0, .length_s = 0.12, .amplitude = 0.3},
      {.start_s = 0.23, .frequency_hz = 1108.73, .length_s = 0.12, .amplitude = 0.3},
      {.start_s = 0.41,
       .frequency_hz = 1318.51,
       .length_s = 0.45,
       .amplitude = 0.3,
       .decay_s = 0.15},
  }};
  // The pips run from 0.05 to 0.17, 0.23 to 0.35 and 0.41 to 0.86 s, so they never overlap and the
  // sound ends in a short rest.
  for (const Note& pip : pips) {
    add_note(signal, pip, sine);
  }
  // The encoder works from the 8-bit samples, not from the floating-point signal. At 4 bits a
  // sample, one second takes about 4000 bytes and goes into a single block.
  const auto encoding = vocwrite::encode_adpcm4(to_u8(signal.samples));
  VocWriter voc(vocwrite::voc_version_1_10);
  voc.sound_data(tc, Codec::adpcm4, encoding.data);
  voc.terminator();
  return {"blip.voc", voc.bytes()};
}

// A tone that rises two octaves in two seconds while it moves from the left channel to the right,
// stored as 16-bit stereo.
DemoSound sweep() {
  constexpr double rate_hz = 22050.0;
  constexpr double length_s = 2.0;
  constexpr double from_hz = 220.0;
  constexpr double to_hz = 880.0;
  Signal left = Signal::of_length(rate_hz, length_s);
  Signal right = Signal::of_length(rate_hz, length_s);
  // An exponential sweep: the phase is the integral of from_hz * (to/from)^(t/T).
  const double growth = std::log(to_hz / from_hz) / length_s;
  for (std::size_t i = 0; i < left.samples.size(); ++i) {
    const double t_s = static_cast<double>(i) / rate_hz;
    const double phase = 2.0 * std::numbers::pi * from_hz * (std::exp(growth * t_s) - 1.0) / growth;
    // Rises over the first 0.1 s and falls over the last 0.3 s, so neither end clicks. At 0.05 s
    // and at 1.85 s the factor is 0.5.
    const double fade = std::min({1.0, t_s / 0.1, (length_s - t_s) / 0.3});
    const double value = 0.5 * fade * std::sin(phase);
    // A quarter turn over the whole length. As cos² + sin² = 1, the combined power stays even
    // while the sound moves; halfway, both channels get about 0.707.
    const double pan = t_s / length_s * std::numbers::pi / 2.0;
    left.samples[i] = value * std::cos(pan);
    right.samples[i] = value * std::sin(pan);
  }
  VocWriter voc(vocwrite::voc_version_1_20);
  // This block holds the rate as a plain number, so the signal can be rendered at exactly 22050 Hz
  // without going through a time constant.
  voc.new_sound_data(static_cast<std::uint32_t>(rate_hz), 16, Channels::stereo, Codec::pcm_s16,
                     vocwrite::s16_bytes(to_s16(interleave(left, right))));
  voc.terminator();
  return {"sweep.voc", voc.bytes()};
}

DemoSound figure() {
  const std::uint8_t tc = vocwrite::time_constant(11025.0);
  const double rate_hz = tc_rate_hz(tc);
  constexpr double step_s = 0.12;
  // Four steps of 0.12 s make 0.48 s; each note fills its step and the next begins where it stops.
  Signal phrase = Signal::of_length(rate_hz, 4 * step_s);
  const std::array<double, 4> notes_hz = {c5_hz, e5_hz, g5_hz, c6_hz};
  for (std::size_t i = 0; i < notes_hz.size(); ++i) {
    add_note(phrase,
             {.start_s = step_s * static_cast<double>(i),
              .frequency_hz = notes_hz[i],
              .length_s = step_s,
              .amplitude = 0.6,
              .decay_s = 0.08},
             pluck);
  }
  // Kept apart from the phrase because it lies outside the repeat. Its two notes give no start
  // time, so they sound together as a chord.
  Signal ending = Signal::of_length(rate_hz, 0.6);
  add_note(ending, {.frequency_hz = c5_hz, .length_s = 0.6, .amplitude = 0.6, .decay_s = 0.2},
           pluck);
  add_note(ending, {.frequency_hz = g5_hz, .length_s = 0.6, .amplitude = 0.3, .decay_s = 0.2},
           pluck);

  VocWriter voc(vocwrite::voc_version_1_10);
  // The file opens with sound, not silence, so readers that take the rate from
  // the first sound block know it from the start.
  voc.repeat_start(2);
  voc.sound_data(tc, Codec::pcm_u8, to_u8(phrase.samples));
  // The gap lies inside the repeat, so it follows the phrase on each pass. It uses the same time
  // constant as the sound, which is the rate its sample count was worked out for.
  voc.silence(silence_count(0.12, rate_hz), tc);
  voc.repeat_end();
  voc.marker(1);
  voc.sound_data(tc, Codec::pcm_u8, to_u8(ending.samples));
  voc.silence(silence_count(0.25, rate_hz), tc);
  voc.terminator();
  return {"figure.voc", voc.bytes()};
}

// Two phrases in one file, each a text block followed by its own stereo sound.
DemoSound story() {
  constexpr double rate_hz = 22050.0;
  constexpr double beat_s = 0.25;
  struct Phrase {
    std::array<double, 4> melody_hz;
    // Length of the fourth note; the first three take one beat each. The phrases so last 4 beats
    // (1.0 s) and 5 beats (1.25 s).
    double last_beats;
    std::array<double, 2> bass_hz;
  };
  const std::array<Phrase, 2> phrases = {{
      {{c5_hz, d5_hz, e5_hz, g5_hz}, 1, {c3_hz, c3_hz}},
      {{a4_hz, g4_hz, e4_hz, c5_hz}, 2, {f3_hz, g3_hz}},
  }};
  const std::array<const char*, 2> texts = {
      "Once upon a time, a tune went up the hill...",
      "...and came home again. The end.",
  };

  VocWriter voc(vocwrite::voc_version_1_10);
  for (std::size_t p = 0; p < phrases.size(); ++p) {
    const Phrase& phrase = phrases[p];
    const double length_s = beat_s * (3 + phrase.last_beats);
    Signal melody = Signal::of_length(rate_hz, length_s);
    Signal bass = Signal::of_length(rate_hz, length_s);
    for (std::size_t n = 0; n < phrase.melody_hz.size(); ++n) {
      const double beats = n + 1 == phrase.melody_hz.size() ? phrase.last_beats : 1.0;
      add_note(melody,
               {.start_s = beat_s * static_cast<double>(n),
                .frequency_hz = phrase.melody_hz[n],
                .length_s = beat_s * beats,
                .amplitude = 0.5,
                .decay_s = 0.6},
               flute);
    }
    // The two bass notes split the phrase evenly, whatever its length: 0.5 s each in the first,
    // 0.625 s in the second.
    const double half_s = length_s / 2.0;
    for (std::size_t n = 0; n < phrase.bass_hz.size(); ++n) {
      add_note(bass,
               {.start_s = half_s * static_cast<double>(n),
                .frequency_hz = phrase.bass_hz[n],
                .length_s = half_s,
                .amplitude = 0.4,
                .decay_s = 0.5},
               pluck);
    }
    // The melody sits to the left and the bass to the right, each a little in the other side.
    Signal left = melody;
    Signal right = bass;
    for (std::size_t i = 0; i < left.samples.size(); ++i) {
      // Both sums read the untouched melody and bass, so writing one side does not affect the
      // other.
      left.samples[i] = 0.8 * melody.samples[i] + 0.3 * bass.samples[i];
      right.samples[i] = 0.3 * melody.samples[i] + 0.8 * bass.samples[i];
    }
    // The text goes before the sound it belongs to, so a reader meets it as that phrase starts.
    voc.text(texts[p]);
    // One second of 8-bit stereo at 22050 Hz is 44100 bytes: block 1 with 4096, nine full
    // continuations and a last one of 3140.
    put_pcm_u8(voc, to_u8(interleave(left, right)), rate_hz, Channels::stereo);
  }
  voc.terminator();
  return {"story.voc", voc.bytes()};
}

std::vector<DemoSound> all_demo_sounds() {
  return {chime(), blip(), sweep(), figure(), story()};
}

}  // namespace mkdemo
