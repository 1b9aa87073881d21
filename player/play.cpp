// Playing or exporting one VOC file: the pipeline from the reader to a sink.
#include "player/play.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <variant>

#include "player/audio_sink.hpp"
#include "player/display_text.hpp"
#include "player/file_sink.hpp"
#include "player/file_source.hpp"
#include "player/interrupt.hpp"
#include "player/summary.hpp"
#include "player/terminal_line.hpp"
#include "player/timeline.hpp"
#include "player/upmix_resampler.hpp"

namespace huskal::player {

namespace {

using voc::Event;

// Decodes one file into an open sink, keeping the terminal line and the
// text blocks in step with what is heard.
class Playback {
 public:
  struct Setup {
    FileSource& source;
    AudioSink& sink;
    StreamFormat format;  // what the sink takes
    const Summary& summary;
    const PlayOptions& options;
    const std::string& path;
    const std::string& shown_name;
  };

  explicit Playback(const Setup& setup)
      : setup_(setup),
        exporting_(setup.options.output_path.has_value()),
        total_seconds_(setup.summary.endless && !setup.options.loops
                           ? std::nullopt
                           : std::optional<double>(setup.summary.seconds)),
        line_(line_mode(setup.options.quiet), setup.path.substr(setup.path.find_last_of('/') + 1),
              setup.summary.format,
              total_seconds_ ? clock_text(*total_seconds_) : std::string("endless")),
        metered_(!exporting_ && line_mode(setup.options.quiet) == LineMode::live),
        resampler_(setup.sink, setup.format),
        first_frame_(setup.sink.played_frames()) {
    setup_.sink.while_waiting([this] { tick(); });
  }
  ~Playback() { setup_.sink.while_waiting({}); }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  Outcome run();

 private:
  // The time in the file of the sound the listener hears now.
  double heard_seconds() const {
    const std::uint64_t heard = setup_.sink.played_frames() - first_frame_;
    return static_cast<double>(heard) / setup_.format.rate_hz;
  }
  double shown_seconds(double heard) const {
    return total_seconds_ ? std::min(heard, *total_seconds_) : heard;
  }
  void show_texts(double heard);
  void tick();
  void report(const voc::Problem& problem) {
    line_.clear();
    report_problem(setup_.shown_name, problem);
  }
  void fail(const std::string& name, const std::string& reason) {
    line_.clear();
    std::fprintf(stderr, "vplay: %s: %s\n", name.c_str(), reason.c_str());
    setup_.sink.abandon();
  }

  Setup setup_;
  bool exporting_;
  std::optional<double> total_seconds_;
  TerminalLine line_;
  bool metered_;
  UpmixResampler resampler_;
  // A device kept open from the file before has played its frames already.
  std::uint64_t first_frame_;
  Timeline timeline_;
  double decoded_seconds_ = 0;
};

void Playback::show_texts(double heard) {
  for (const std::string& text : timeline_.take_texts(heard)) {
    line_.clear();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

void Playback::tick() {
  const double heard = heard_seconds();
  show_texts(heard);
  line_.show(shown_seconds(heard), metered_ ? timeline_.peak_at(heard) : -1);
}

Outcome Playback::run() {
  const std::uint32_t endless_loops =
      exporting_ ? setup_.options.loops.value_or(1) : setup_.options.loops.value_or(0);
  voc::Reader reader(setup_.source, {voc::Samples::decode, voc::Repeats::follow, endless_loops});
  Outcome outcome = Outcome::played;
  for (bool done = false; !done && interrupt_signal() == 0;) {
    const Event& event = reader.next();
    if (const auto* sound = std::get_if<voc::Sound>(&event)) {
      if (metered_) {
        timeline_.add_levels(decoded_seconds_, sound->samples, sound->channels, sound->rate_hz);
      }
      decoded_seconds_ += static_cast<double>(sound->frames) / sound->rate_hz;
      if (auto put = resampler_.put(sound->samples, sound->rate_hz, sound->channels); !put) {
        fail(setup_.shown_name, put.error());
        return Outcome::failed;
      }
      tick();
    } else if (const auto* text = std::get_if<voc::Text>(&event)) {
      if (!exporting_) {
        timeline_.add_text(decoded_seconds_, printable(text->text));
        tick();
      }
    } else if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      report(warning->problem);
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      report(error->problem);
      outcome = Outcome::failed;
      done = true;
    } else if (std::holds_alternative<voc::End>(event)) {
      done = true;
    }
  }
  if (interrupt_signal() != 0) {
    if (!exporting_) {
      line_.finish(shown_seconds(heard_seconds()), false);
    }
    setup_.sink.abandon();
    return Outcome::interrupted;
  }
  auto flushed = resampler_.flush();
  auto finished = flushed ? setup_.sink.finish() : flushed;
  if (!finished) {
    fail(exporting_ ? *setup_.options.output_path : setup_.shown_name, finished.error());
    return Outcome::failed;
  }
  show_texts(std::numeric_limits<double>::infinity());
  if (interrupt_signal() != 0) {
    line_.finish(shown_seconds(heard_seconds()), false);
    return Outcome::interrupted;
  }
  if (outcome == Outcome::played) {
    line_.finish(total_seconds_.value_or(heard_seconds()), true);
  }
  return outcome;
}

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
  Playback playback({*source, *sink, *opened, summary, options, path, shown_name});
  return playback.run();
}

}  // namespace huskal::player
