// Fuzzes the VOC reader and its decoders: bounded output, any read size, sane formats.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "check.hpp"
#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"

namespace {

using huskal::fuzz::check;
namespace voc = huskal::voc;

// The harness's own limit on the samples of one run: repeats, endless or
// nested, may ask for any number of them.
constexpr std::uint64_t max_samples = 1u << 14;

// Counting reads a repeat's blocks a few times for each state a pass can start
// in, never once a pass, so its events are bounded by the file's size alone.
constexpr std::uint64_t counting_events_per_byte = 64;

struct Run {
  std::uint64_t frames = 0;
  std::uint64_t samples = 0;
  std::uint64_t sample_hash = 14695981039346656037u;
  std::uint64_t events = 0;
  voc::Totals totals;  // what the End event carried
  std::vector<voc::Problem> problems;
  bool error = false;
  bool capped = false;
};

void hash_sample(Run& run, std::int16_t sample) {
  run.sample_hash = (run.sample_hash ^ static_cast<std::uint16_t>(sample)) * 1099511628211u;
}

Run read_from(voc::ByteSource& source, std::span<const std::uint8_t> bytes,
              voc::ReaderOptions options) {
  voc::Reader reader(source, options);
  Run run;
  for (;;) {
    const voc::Event& event = reader.next();
    ++run.events;
    if (options.samples == voc::Samples::decode) {
      // Every sound event has at least one frame, and a repeat pass without
      // sound is not taken again, so the events of a run are bounded by its
      // frames and the file's size.
      check(run.events <= (run.frames + 1) * (bytes.size() + 16),
            "events are bounded by frames and size");
    } else {
      check(run.events <= counting_events_per_byte * (bytes.size() + 16),
            "counting's events are bounded by the size");
      check(!std::holds_alternative<voc::Sound>(event), "counting gives no sound events");
    }
    if (const auto* end = std::get_if<voc::End>(&event)) {
      run.totals = end->totals;
      if (options.samples == voc::Samples::count) {
        run.frames = end->totals.length.frames;
      }
      break;
    }
    if (const auto* error = std::get_if<voc::Error>(&event)) {
      run.error = true;
      run.problems.push_back(error->problem);
      break;
    }
    if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      run.problems.push_back(warning->problem);
    }
    const auto* sound = std::get_if<voc::Sound>(&event);
    if (sound == nullptr) {
      continue;
    }

    check(sound->frames > 0, "a sound event has frames");
    check(sound->channels == 1 || sound->channels == 2, "sound has one or two channels");
    check(std::isfinite(sound->rate_hz) && sound->rate_hz > 0 && sound->rate_hz <= 1'000'000.0,
          "the rate is above 0 and at most 1 MHz");
    check(sound->samples.size() == sound->frames * static_cast<std::uint64_t>(sound->channels),
          "a sound event holds whole frames");
    for (const std::int16_t sample : sound->samples) {
      if (run.samples == max_samples) {
        break;
      }
      hash_sample(run, sample);
      ++run.samples;
    }
    run.frames += sound->frames;
    if (run.samples >= max_samples || run.frames >= max_samples) {
      run.capped = true;
      break;
    }
  }
  for (int i = 0; i < 2 && !run.capped; ++i) {
    check(std::holds_alternative<voc::End>(reader.next()), "after the end every event is the end");
  }
  return run;
}

Run read_all(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes,
             voc::ReaderOptions options) {
  voc::MemorySource source(bytes, max_read_bytes);
  return read_from(source, bytes, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  // As `vplay -o out.wav --loops 2` reads a file, whole and in pieces.
  const voc::ReaderOptions twice{voc::Samples::decode, voc::Repeats::follow, 2};
  const Run whole = read_all(bytes, SIZE_MAX, twice);
  const Run piecewise = read_all(bytes, 1 + size % 5, twice);
  check(whole.samples == piecewise.samples && whole.sample_hash == piecewise.sample_hash,
        "the read size does not change the samples");
  if (!whole.capped && !piecewise.capped) {
    check(whole.error == piecewise.error && whole.problems.size() == piecewise.problems.size(),
          "the read size does not change the problems");
  }

  // As `cat file | vplay -` reads it: no size, and seeks only within what the
  // reader keeps. The same sound comes out, and no seek leaves the stream's reach.
  voc::MemoryStream stream(bytes, 1 + size % 7);
  const Run streamed = read_from(stream, bytes, twice);
  check(stream.refused_seeks() == 0, "a stream's reader seeks only where a stream can");
  check(streamed.samples == whole.samples && streamed.sample_hash == whole.sample_hash,
        "a stream gives the samples the file gives");

  // What --info and the progress display count is what is played.
  const Run counted = read_all(bytes, SIZE_MAX, {voc::Samples::count, voc::Repeats::follow, 2});
  if (!whole.capped) {
    check(counted.frames == whole.frames && counted.error == whole.error,
          "counting gives the frames decoding gives");
    if (!whole.error) {
      const voc::Totals& a = counted.totals;
      const voc::Totals& b = whole.totals;
      check(a.max_rate_hz == b.max_rate_hz && a.max_channels == b.max_channels &&
                a.endless == b.endless &&
                std::abs(a.length.seconds - b.length.seconds) <= 1e-9 * (1 + b.length.seconds),
            "counting gives the seconds and format decoding gives");
    }
  }

  // Played without end: the harness's limit stops it; counted, it ends.
  (void)read_all(bytes, SIZE_MAX, {voc::Samples::decode, voc::Repeats::follow, 0});
  const Run endless = read_all(bytes, SIZE_MAX, {voc::Samples::count, voc::Repeats::follow, 0});
  check(!endless.totals.endless || endless.totals.length.frames == UINT64_MAX,
        "an endless count is as long as a count goes");

  // Every block once: the frames are bounded by the input, at most 65536
  // frames of silence from a 7-byte block and 4 ADPCM samples a byte.
  const Run listed = read_all(bytes, SIZE_MAX, {voc::Samples::count, voc::Repeats::list_once, 1});
  check(listed.frames <= 65536 * (size / 7 + 1) + 4 * size, "frames per input byte are bounded");
  return 0;
}
