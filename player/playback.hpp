// The playback of one sound: the decoder, the stretch played, the resampler
// and the sink, with the terminal line and the text blocks in step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "player/interrupt.hpp"
#include "player/key_control.hpp"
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
#include "player/voc/reader.hpp"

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
  // The frames of that stretch, when the sound is of one rate throughout:
  // exactly the frames an output at that rate is given.
  std::optional<std::uint64_t> frames;
};

// The format the output is opened for: the rate --rate gives or the sound's
// highest, its most channels, and the width and length an export is given.
[[nodiscard]] StreamFormat output_format(const KnownSound& sound, const PlayOptions& options);

// Says that --start lies past the end of a sound of `sound_seconds`.
void report_start_past_end(const std::string& shown_name, double sound_seconds);

// Decodes one sound into a sink, keeping the terminal line and the text
// blocks in step with what is heard, and does what the keys ask. A file's
// output is opened before it plays, for what its summary tells; a stream's
// with its first sound.
class Playback {
 public:
  struct Setup {
    voc::ByteSource& source;
    StreamSource* stream;  // the source, when it is a stream read as it arrives
    AudioSink& sink;
    const PlayOptions& options;
    const std::string& path;
    const std::string& shown_name;
    std::string format_text;  // the first sound's codec, rate and channels, when known
    // How long the stretch played lasts; empty for an endless one or a stream.
    std::optional<double> total_seconds;
    Keys* keys;  // the keys on the terminal, where they are read
    // Another sound follows on the sink: this one ends with the sink still
    // playing, so that the next follows it without a gap.
    bool followed;
  };

  explicit Playback(const Setup& setup)
      : setup_(setup),
        exporting_(setup.options.output_path.has_value()),
        line_(line_mode(setup.options.quiet),
              setup.path == standard_stream_name
                  ? setup.shown_name
                  : setup.path.substr(setup.path.find_last_of('/') + 1),
              setup.format_text, total_text(setup), setup.total_seconds),
        metered_(!exporting_ && line_mode(setup.options.quiet) == LineMode::live),
        trim_(first_stretch()),
        keys_(setup.keys, setup.sink, line_, trim_, setup.options.volume, setup.shown_name,
              setup.stream != nullptr),
        structure_(setup.sink.structure()) {
    setup_.sink.while_waiting([this] {
      tick();
      return !keys_.asked();
    });
    if (setup_.stream != nullptr) {
      // A seek waits for the stream's next sound; leaving does not.
      setup_.stream->while_waiting([this] {
        tick();
        return keys_.leave() == KeyControl::Leave::none;
      });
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
  Stretch first_stretch() const {
    return {setup_.options.start_seconds, setup_.options.length_seconds, setup_.options.volume};
  }
  void start_reading();
  // The time in the stretch played of the sound the listener hears now.
  double heard_seconds() const {
    if (!resampler_) {
      return heard_from_;
    }
    // Up to a seek's first frame, what plays is what came before it.
    const std::uint64_t played = setup_.sink.played_frames();
    const std::uint64_t heard = played - std::min(played, first_frame_);
    return heard_from_ + static_cast<double>(heard) / output_format_.rate_hz;
  }
  double shown_seconds(double heard) const {
    return setup_.total_seconds ? std::min(heard, *setup_.total_seconds) : heard;
  }
  // Decodes and plays until the sound ends, or an interrupt or a key stops
  // it; a value is the outcome to end with at once.
  std::optional<Outcome> decode();
  std::optional<Outcome> play_sound(const voc::Sound& sound);
  void show_texts(double heard);
  void tick();
  // Goes where the seek keys asked, from the frame heard now; true when the
  // file is read again from its start for it.
  bool seek();
  // Stops at an interrupt, dropping what the output has not played.
  Outcome stopped();
  // Leaves the file as a key asked.
  Outcome left();
  // A stream that ended before --start is refused once its end shows it.
  bool started_past_the_end();
  // Whether what is decoded now lies at or after the start of the stretch.
  bool in_stretch() const { return trim_.file_seconds() >= trim_.start_seconds(); }
  void report(const voc::Problem& problem) {
    // A file read again from its start after a seek back says its problems once.
    if (restarted_ && problem.offset <= furthest_problem_) {
      return;
    }
    furthest_problem_ = std::max(furthest_problem_, problem.offset);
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
  std::optional<voc::Reader> reader_;
  TrimVolume trim_;
  KeyControl keys_;
  StreamFormat output_format_;  // what the open output takes
  std::optional<UpmixResampler> resampler_;
  // Where on the output this sound's first frame goes: after the frames of
  // the sound before, on a device kept open from it.
  std::uint64_t first_frame_ = 0;
  // Where in the stretch the frames since first_frame_ start: moved by a seek.
  double heard_from_ = 0;
  Timeline timeline_;
  double kept_seconds_ = 0;      // where in the stretch the sound decoded so far ends
  StructureTracker* structure_;  // where an export notes markers, texts and loops
  Outcome outcome_ = Outcome::played;
  bool done_ = false;       // nothing more is decoded
  bool ended_ = false;      // the reader has come to the end
  bool restarted_ = false;  // read again from the start for a seek back
  std::uint64_t furthest_problem_ = 0;
};

}  // namespace huskal::player
