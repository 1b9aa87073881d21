// Playing or exporting one VOC file: the pipeline from the reader to a sink.
#include "player/play.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "player/display_text.hpp"
#include "player/file_sink.hpp"
#include "player/file_source.hpp"
#include "player/interrupt.hpp"
#include "player/summary.hpp"
#include "player/terminal_line.hpp"
#include "player/upmix_resampler.hpp"

namespace huskal::player {

namespace {

using voc::Event;
using voc::EventKind;

}  // namespace

Outcome play_file(const std::string& path, const std::string& shown_name,
                  const PlayOptions& options, AudioSink& device) {
  auto source = FileSource::open(path);
  if (!source) {
    std::fprintf(stderr, "vplay: %s: %s\n", shown_name.c_str(), source.error().c_str());
    return Outcome::failed;
  }
  const bool exporting = options.output_path.has_value();
  const Summary summary = summarize(*source, options.loops.value_or(1));
  if (summary.error) {
    report_problem(shown_name, *summary.error);
    return Outcome::failed;
  }

  const StreamFormat wanted{
      options.rate_hz.value_or(
          summary.max_rate_hz > 0 ? static_cast<int>(std::lround(summary.max_rate_hz)) : 8000),
      std::max(summary.max_channels, 1)};
  std::unique_ptr<FileSink> file_sink;
  if (std::error_code error;
      exporting && std::filesystem::equivalent(path, *options.output_path, error)) {
    std::fprintf(stderr, "vplay: %s: writing it would destroy the sound being read\n",
                 options.output_path->c_str());
    return Outcome::failed;
  }
  if (exporting) {
    file_sink = std::make_unique<FileSink>(*options.output_path);
  }
  AudioSink* const sink = exporting ? file_sink.get() : &device;
  const auto opened = sink->open(wanted);
  if (!opened) {
    if (exporting) {
      std::fprintf(stderr, "vplay: %s: %s\n", options.output_path->c_str(), opened.error().c_str());
      return Outcome::failed;
    }
    std::fprintf(stderr, "vplay: %s (use -o FILE.wav to write the sound to a file instead)\n",
                 opened.error().c_str());
    return Outcome::no_device;
  }

  UpmixResampler resampler(*sink, *opened);
  const bool show_progress = !exporting && !options.quiet && ::isatty(STDERR_FILENO) == 1;
  const std::optional<double> total =
      summary.endless && !options.loops ? std::nullopt : std::optional<double>(summary.seconds);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  TerminalLine line(show_progress, base, summary.format, total);

  const std::uint32_t endless_loops =
      exporting ? options.loops.value_or(1) : options.loops.value_or(0);
  voc::Reader reader(*source, {voc::Samples::decode, voc::Repeats::follow, endless_loops});
  Outcome outcome = Outcome::played;
  for (bool done = false; !done;) {
    if (interrupt_signal() != 0) {
      break;
    }
    const Event& event = reader.next();
    switch (event.kind) {
      case EventKind::sound:
        if (auto put = resampler.put(event.samples, event.rate_hz, event.channels); !put) {
          line.clear();
          std::fprintf(stderr, "vplay: %s: %s\n", shown_name.c_str(), put.error().c_str());
          sink->abandon();
          return Outcome::failed;
        }
        line.update(
            static_cast<double>(resampler.frames_out() -
                                std::min(resampler.frames_out(), sink->queued_frames())) /
            opened->rate_hz);
        break;
      case EventKind::text:
        if (!exporting) {
          line.clear();
          std::printf("%s\n", printable(event.text).c_str());
          std::fflush(stdout);
        }
        break;
      case EventKind::warning:
        line.clear();
        report_problem(shown_name, event.problem);
        break;
      case EventKind::error:
        line.clear();
        report_problem(shown_name, event.problem);
        outcome = Outcome::failed;
        done = true;
        break;
      case EventKind::end: done = true; break;
      default: break;
    }
  }
  if (interrupt_signal() != 0) {
    line.clear();
    sink->abandon();
    return Outcome::interrupted;
  }
  auto flushed = resampler.flush();
  auto finished = flushed ? sink->finish() : flushed;
  line.clear();
  if (!finished) {
    std::fprintf(stderr, "vplay: %s: %s\n",
                 exporting ? options.output_path->c_str() : shown_name.c_str(),
                 finished.error().c_str());
    sink->abandon();
    return Outcome::failed;
  }
  return interrupt_signal() != 0 ? Outcome::interrupted : outcome;
}

}  // namespace huskal::player
