// Playing or exporting one VOC file: what is known of it first, then its playback.
#include "player/play.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "player/interrupt.hpp"
#include "player/loop_plan.hpp"
#include "player/playback.hpp"
#include "player/structure_tracker.hpp"
#include "player/summary.hpp"
#include "player/text/display_text.hpp"

namespace huskal::player {

namespace {

// The frames of the stretch played of a sound of one rate throughout, taken
// from the frames nearest to its start and its end as the stretch takes them.
std::optional<std::uint64_t> stretch_frames(const Summary& summary, const PlayOptions& options) {
  const double rate_hz = summary.max_rate_hz;
  if (rate_hz <= 0 || summary.min_rate_hz != rate_hz) {
    return std::nullopt;
  }
  const auto frame_at = [&](double seconds) {
    const double at = std::round(seconds * rate_hz);
    return !(at > 0)                                   ? std::uint64_t{0}
           : at >= static_cast<double>(summary.frames) ? summary.frames
                                                       : static_cast<std::uint64_t>(at);
  };
  const std::uint64_t first = frame_at(options.start_seconds);
  const std::uint64_t last = options.length_seconds
                                 ? frame_at(options.start_seconds + *options.length_seconds)
                                 : summary.frames;
  return last > first ? last - first : 0;
}

}  // namespace

Outcome play_file(Input& input, const PlayOptions& options, AudioSink& sink, Keys* keys,
                  bool followed) {
  const std::string& shown_name = input.shown_name;
  if (StreamSource* stream = input.stream()) {
    // Played as it arrives: nothing is known of it before.
    Playback playback({.source = input.bytes(),
                       .stream = stream,
                       .sink = sink,
                       .options = options,
                       .path = input.path,
                       .shown_name = shown_name,
                       .format_text = {},
                       .total_seconds = std::nullopt,
                       .keys = keys,
                       .followed = followed});
    return playback.run();
  }
  const bool exporting = options.output_path.has_value();
  StructureTracker* structure = sink.structure();
  std::vector<std::uint64_t> once_repeats;
  if (structure != nullptr && options.keep_loops) {
    LoopPlan plan = plan_loops(input.bytes(), structure->holds().most_loops);
    for (const voc::Problem& unrolled : plan.unrolled) {
      report_problem(shown_name, unrolled);
    }
    once_repeats = plan.offsets;
    // An endless repeat kept as a loop plays without end, or --loops times.
    structure->keep_loops(std::move(plan.offsets), options.loops.value_or(0));
  }
  const Summary summary =
      summarize(input.bytes(), options.loops.value_or(1), std::move(once_repeats));
  if (summary.interrupted) {
    return Outcome::interrupted;
  }
  if (summary.error) {
    report_problem(shown_name, *summary.error);
    return Outcome::failed;
  }
  if (structure != nullptr && summary.first_text) {
    structure->set_comment(*summary.first_text);
  }

  // The length of the stretch played: what the file holds after --start, at
  // most --length; an endless repeat played without --loops is endless.
  std::optional<double> total_seconds = summary.seconds;
  if (summary.endless && !options.loops && !exporting) {
    total_seconds = options.length_seconds;
  } else if (options.start_seconds > 0 && options.start_seconds >= summary.seconds) {
    report_start_past_end(shown_name, summary.seconds);
    return Outcome::failed;
  } else {
    total_seconds = std::min(summary.seconds - options.start_seconds,
                             options.length_seconds.value_or(summary.seconds));
  }

  const KnownSound known{
      .max_rate_hz = summary.max_rate_hz > 0 ? std::optional(summary.max_rate_hz) : std::nullopt,
      .min_rate_hz = summary.min_rate_hz,
      .channels = summary.max_channels,
      .sample_bits = summary.sample_bits,
      .seconds = total_seconds,
      .frames = total_seconds ? stretch_frames(summary, options) : std::nullopt};
  Playback playback({.source = input.bytes(),
                     .stream = nullptr,
                     .sink = sink,
                     .options = options,
                     .path = input.path,
                     .shown_name = shown_name,
                     .format_text = summary.format_text,
                     .total_seconds = total_seconds,
                     .keys = keys,
                     .followed = followed});
  if (auto opened = playback.open_output(output_format(known, options)); !opened) {
    return opened.error();
  }
  return playback.run();
}

}  // namespace huskal::player
