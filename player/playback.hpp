// The playback of one sound: the decoder, the stretch played, the resampler
// and the sink, with the terminal line and the text blocks in step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "player/interrupt.hpp"
#include "player/options.hpp"
#include "player/outcome.hpp"
#include "player/sink/audio_sink.hpp"
#include "player/source/stream_source.hpp"
#include "player/structure_tracker.hpp"
#include "player/text/display_text.hpp"
#include "player/text/messages.hpp"
#include "player/text/terminal_line.hpp"
#include "player/timeline.hpp"
#include "player/trim_volume.hpp"
#include "player/upmix_resampler.hpp"
#include "player/voc/byte_source.hpp"

namespace huskal::player {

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

// The format the output is opened for: the rate --rate gives or the sound's
// highest, its most channels, and the width and length an export is given.
[[nodiscard]] StreamFormat output_format(const KnownSound& sound, const PlayOptions& options);

// Says that --start lies past the end of a sound of `sound_seconds`.
void report_start_past_end(const std::string& shown_name, double sound_seconds);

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

}  // namespace huskal::player
