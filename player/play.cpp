// Playing or exporting one VOC file: the pipeline from the reader to a sink.
#include "player/play.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <variant>

#include "platform/system.hpp"
#include "player/interrupt.hpp"
#include "player/loop_plan.hpp"
#include "player/sink/audio_sink.hpp"
#include "player/sink/file_sink.hpp"
#include "player/structure_tracker.hpp"
#include "player/summary.hpp"
#include "player/text/display_text.hpp"
#include "player/text/messages.hpp"
#include "player/text/terminal_line.hpp"
#include "player/timeline.hpp"
#include "player/trim_volume.hpp"
#include "player/upmix_resampler.hpp"

namespace huskal::player {

namespace {

using voc::Event;

// The rate the output is opened at for a sound of no rate (one without
// sound blocks) when --rate does not give one.
constexpr int fallback_rate_hz = 8000;

// What is known of a sound when its output is opened: for a file, what its
// summary counted; for a stream, its first sound, or nothing when it has none.
struct KnownSound {
  std::optional<double> max_rate_hz;  // empty for a sound without sound blocks
  double min_rate_hz = 0;
  int channels = 0;
  int sample_bits = 0;  // 8 or 16 where the codecs are known, else 0
  // How long the stretch played lasts, when that is known.
  std::optional<double> seconds;
};

// The sample width to export a sound at when --bits does not say: 8 when the
// sound is all 8-bit samples, played at its own rate and volume, else 16.
int export_bits(int source_bits, bool resampled, double volume) {
  return source_bits == 8 && !resampled && volume == 1.0 ? 8 : 16;
}

// The format the output is opened for: the rate --rate gives or the sound's
// highest, its most channels, and the width and length an export is given.
StreamFormat output_format(const KnownSound& sound, const PlayOptions& options) {
  const int rate_hz = options.rate_hz.value_or(
      sound.max_rate_hz ? static_cast<int>(std::lround(*sound.max_rate_hz)) : fallback_rate_hz);
  const bool resampled = std::lround(sound.min_rate_hz) != rate_hz ||
                         std::lround(sound.max_rate_hz.value_or(0)) != rate_hz;
  const double frames = std::ceil(sound.seconds.value_or(0) * rate_hz);
  return {rate_hz, std::max(sound.channels, 1),
          export_bits(sound.sample_bits, resampled, options.volume),
          sound.seconds && frames < 1e18 ? std::optional(static_cast<std::uint64_t>(frames))
                                         : std::nullopt};
}

void report_start_past_end(const std::string& shown_name, double sound_seconds) {
  say(shown_name + ": --start is past the end of the sound (" + clock_text(sound_seconds) + ")");
}

// Decodes one sound into a sink, keeping the terminal line and the text
// blocks in step with what is heard. A file's output is opened before it
// plays, for what its summary tells; a stream's with its first sound.
class Playback {
 public:
  struct Setup {
    voc::ByteSource& source;
    StreamSource* stream;  // the source, when it is a stream read as it arrives
    AudioSink& sink;
    const PlayOptions& options;
    const std::string& path;
    const std::string& shown_name;
    std::string format;  // the first sound's codec, rate and channels, when known
    // How long the stretch played lasts; empty for an endless one or a stream.
    std::optional<double> total_seconds;
  };

  explicit Playback(const Setup& setup)
      : setup_(setup),
        exporting_(setup.options.output_path.has_value()),
        line_(line_mode(setup.options.quiet),
              setup.path == standard_stream_name
                  ? setup.shown_name
                  : setup.path.substr(setup.path.find_last_of('/') + 1),
              setup.format, total_text(setup)),
        metered_(!exporting_ && line_mode(setup.options.quiet) == LineMode::live),
        trim_({setup.options.start_seconds, setup.options.length_seconds, setup.options.volume}),
        structure_(setup.sink.structure()) {
    setup_.sink.while_waiting([this] {
      tick();
      return true;
    });
    if (setup_.stream != nullptr) {
      setup_.stream->while_waiting([this] { tick(); });
    }
  }
  ~Playback() {
    setup_.sink.while_waiting({});
    if (setup_.stream != nullptr) {
      setup_.stream->while_waiting({});
    }
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Opens the output for `wanted`; the error is the outcome, said already.
  std::expected<void, Outcome> open_output(StreamFormat wanted);
  Outcome run();

 private:
  static std::string total_text(const Setup& setup) {
    if (setup.stream != nullptr) {
      return "?";
    }
    return setup.total_seconds ? clock_text(*setup.total_seconds) : std::string("endless");
  }
  // The time in the stretch played of the sound the listener hears now.
  double heard_seconds() const {
    if (!resampler_) {
      return 0;
    }
    const std::uint64_t heard = setup_.sink.played_frames() - first_frame_;
    return static_cast<double>(heard) / format_.rate_hz;
  }
  double shown_seconds(double heard) const {
    return setup_.total_seconds ? std::min(heard, *setup_.total_seconds) : heard;
  }
  void show_texts(double heard);
  void tick();
  // Stops at an interrupt, dropping what the output has not played.
  Outcome stopped();
  // A stream that ended before --start is refused once its end shows it.
  bool started_past_the_end();
  // Whether what is decoded now lies at or after --start.
  bool in_stretch() const { return trim_.file_seconds() >= setup_.options.start_seconds; }
  void report(const voc::Problem& problem) {
    line_.clear();
    report_problem(setup_.shown_name, problem);
  }
  // A file sink's errors are whole lines that name the output; the
  // device's and the resampler's are reasons. A failure that a stop caused
  // (a write given up for it) is that stop.
  Outcome fail(const std::string& error) {
    if (interrupt_signal() != 0) {
      return stopped();
    }
    line_.clear();
    if (setup_.sink.lost()) {
      // Said with the time heard, so the listener knows where it broke off.
      say(setup_.shown_name + ": the audio device was lost at " +
          clock_text(shown_seconds(heard_seconds())));
    } else {
      say(exporting_ ? error : setup_.shown_name + ": " + error);
    }
    setup_.sink.abandon();
    return Outcome::failed;
  }

  Setup setup_;
  bool exporting_;
  TerminalLine line_;
  bool metered_;
  TrimVolume trim_;
  StreamFormat format_;  // what the open output takes
  std::optional<UpmixResampler> resampler_;
  // A device kept open from the file before has played its frames already.
  std::uint64_t first_frame_ = 0;
  Timeline timeline_;
  double kept_seconds_ = 0;      // the length of the stretch decoded so far
  StructureTracker* structure_;  // where an export notes markers, texts and loops
};

std::expected<void, Outcome> Playback::open_output(StreamFormat wanted) {
  // What a sound server shows for the stream.
  wanted.title = setup_.shown_name;
  const auto opened = setup_.sink.open(wanted);
  if (!opened && interrupt_signal() != 0) {
    return std::unexpected(stopped());
  }
  if (!opened) {
    line_.clear();
    if (exporting_) {
      say(opened.error());
      return std::unexpected(Outcome::failed);
    }
    say(opened.error() +
        " (use -o FILE.wav, or VPLAY_OUTPUT=FILE.wav where huskal starts vplay, to write the sound "
        "to a file instead)");
    return std::unexpected(Outcome::no_device);
  }
  format_ = *opened;
  if (structure_ != nullptr) {
    structure_->start_output(format_.rate_hz);
  }
  resampler_.emplace(setup_.sink, format_);
  first_frame_ = setup_.sink.played_frames();
  return {};
}

void Playback::show_texts(double heard) {
  for (const std::string& text : timeline_.take_texts(heard)) {
    line_.clear();
    write_giving_way(STDOUT_FILENO, text + "\n");
  }
}

Outcome Playback::stopped() {
  if (!exporting_) {
    line_.finish(shown_seconds(heard_seconds()), false);
  }
  setup_.sink.abandon();
  return Outcome::interrupted;
}

void Playback::tick() {
  const double heard = heard_seconds();
  show_texts(heard);
  line_.show(shown_seconds(heard), metered_ ? timeline_.peak_at(heard) : -1);
}

bool Playback::started_past_the_end() {
  const double length = trim_.file_seconds();
  if (setup_.options.start_seconds == 0 || setup_.options.start_seconds < length) {
    return false;
  }
  line_.clear();
  report_start_past_end(setup_.shown_name, length);
  setup_.sink.abandon();
  return true;
}

Outcome Playback::run() {
  const std::uint32_t endless_loops =
      exporting_ ? setup_.options.loops.value_or(1) : setup_.options.loops.value_or(0);
  voc::Reader reader(setup_.source, {voc::Samples::decode, voc::Repeats::follow, endless_loops,
                                     structure_ != nullptr ? structure_->kept_loops()
                                                           : std::vector<std::uint64_t>{}});
  Outcome outcome = Outcome::played;
  bool ended = false;
  for (bool done = false; !done && interrupt_signal() == 0;) {
    const Event& event = reader.next();
    // A read from a stream that Ctrl-C broke off is no problem of the stream's.
    if (interrupt_signal() != 0) {
      break;
    }
    if (const auto* sound = std::get_if<voc::Sound>(&event)) {
      if (!resampler_) {
        const KnownSound first{.max_rate_hz = sound->rate_hz,
                               .min_rate_hz = sound->rate_hz,
                               .channels = sound->channels,
                               .sample_bits = 0,
                               .seconds = std::nullopt};
        if (auto opened = open_output(output_format(first, setup_.options)); !opened) {
          return opened.error();
        }
      }
      const auto kept = trim_.take(sound->samples, sound->rate_hz, sound->channels);
      if (metered_) {
        timeline_.add_levels(kept_seconds_, kept, sound->channels, sound->rate_hz);
      }
      const std::size_t kept_frames = kept.size() / static_cast<std::size_t>(sound->channels);
      kept_seconds_ += static_cast<double>(kept_frames) / sound->rate_hz;
      if (structure_ != nullptr) {
        structure_->sound(kept_frames, sound->rate_hz);
      }
      if (auto put = resampler_->put(kept, sound->rate_hz, sound->channels); !put) {
        return fail(put.error());
      }
      done = trim_.done();
      tick();
    } else if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      if (block->codec && setup_.format.empty()) {
        setup_.format = sound_format_text(*block);
        line_.set_format(setup_.format);
      }
      // A loop that starts before --start is written as sound, without a loop.
      if (structure_ != nullptr && (block->type != 6 || in_stretch())) {
        structure_->block(*block);
      }
    } else if (const auto* marker = std::get_if<voc::Marker>(&event)) {
      if (structure_ != nullptr && in_stretch()) {
        structure_->marker(marker->value);
      }
    } else if (const auto* text = std::get_if<voc::Text>(&event)) {
      if (structure_ != nullptr && in_stretch()) {
        structure_->text(text->text);
      }
      if (!exporting_ && in_stretch()) {
        timeline_.add_text(kept_seconds_, printable(text->text));
        tick();
      }
    } else if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      report(warning->problem);
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      report(error->problem);
      outcome = Outcome::failed;
      done = true;
    } else if (std::holds_alternative<voc::End>(event)) {
      done = ended = true;
    }
  }
  if (interrupt_signal() != 0) {
    return stopped();
  }
  if (setup_.stream != nullptr && ended && started_past_the_end()) {
    return Outcome::failed;
  }
  // A stream without sound opens the output as a file without sound does.
  if (!resampler_) {
    if (auto opened = open_output(output_format({}, setup_.options)); !opened) {
      return opened.error();
    }
  }
  auto flushed = resampler_->flush();
  auto finished = flushed ? setup_.sink.finish() : flushed;
  if (!finished) {
    return fail(finished.error());
  }
  // An interrupt while the device plays out its last frames.
  if (interrupt_signal() != 0) {
    return stopped();
  }
  show_texts(std::numeric_limits<double>::infinity());
  if (outcome == Outcome::played) {
    line_.finish(setup_.total_seconds.value_or(heard_seconds()), true);
  }
  return outcome;
}

}  // namespace

Outcome play_file(Input& input, const PlayOptions& options, AudioSink& sink) {
  const std::string& shown_name = input.shown_name;
  if (StreamSource* stream = input.stream()) {
    // Played as it arrives: nothing is known of it before.
    Playback playback({.source = input.bytes(),
                       .stream = stream,
                       .sink = sink,
                       .options = options,
                       .path = input.path,
                       .shown_name = shown_name,
                       .format = {},
                       .total_seconds = std::nullopt});
    return playback.run();
  }
  const bool exporting = options.output_path.has_value();
  StructureTracker* structure = sink.structure();
  std::vector<std::uint64_t> once_repeats;
  if (structure != nullptr && options.keep_loops) {
    LoopPlan plan = plan_loops(input.bytes());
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
      .seconds = total_seconds};
  Playback playback({.source = input.bytes(),
                     .stream = nullptr,
                     .sink = sink,
                     .options = options,
                     .path = input.path,
                     .shown_name = shown_name,
                     .format = summary.format,
                     .total_seconds = total_seconds});
  if (auto opened = playback.open_output(output_format(known, options)); !opened) {
    return opened.error();
  }
  return playback.run();
}

}  // namespace huskal::player
