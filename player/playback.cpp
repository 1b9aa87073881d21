// The playback of one sound: the decoder, the stretch played, the resampler
// and the sink, with the terminal line and the text blocks in step.
#include "player/playback.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "player/interrupt.hpp"
#include "player/summary.hpp"
#include "player/voc/format.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

namespace {

using voc::Event;

// The rate the output is opened at for a sound of no rate (one without
// sound blocks) when --rate does not give one.
constexpr int fallback_rate_hz = 8000;

// The sample width to export a sound at when --bits does not say: 8 when the
// sound is all 8-bit samples, played at its own rate and volume, else 16.
int export_bits(int source_bits, bool resampled, double volume) {
  return source_bits == 8 && !resampled && volume == 1.0 ? 8 : 16;
}

}  // namespace

// The format the output is opened for: the rate --rate gives or the sound's
// highest, its most channels, and the width and length an export is given.
StreamFormat output_format(const KnownSound& sound, const PlayOptions& options) {
  const int rate_hz = options.rate_hz.value_or(
      sound.max_rate_hz ? static_cast<int>(std::lround(*sound.max_rate_hz)) : fallback_rate_hz);
  const bool resampled = std::lround(sound.min_rate_hz) != rate_hz ||
                         std::lround(sound.max_rate_hz.value_or(0)) != rate_hz;
  const double frames = std::ceil(sound.seconds.value_or(0) * rate_hz);
  StreamFormat format{rate_hz, std::max(sound.channels, 1),
                      export_bits(sound.sample_bits, resampled, options.volume),
                      sound.seconds && frames < 1e18
                          ? std::optional(static_cast<std::uint64_t>(frames))
                          : std::nullopt};
  // A sound of one rate gives exactly its own frames, or as many as the
  // resampler makes of them: their count at the new rate, rounded.
  if (sound.seconds && sound.frames && sound.max_rate_hz) {
    format.frames = resampled
                        ? static_cast<std::uint64_t>(std::llround(
                              static_cast<double>(*sound.frames) * rate_hz / *sound.max_rate_hz))
                        : *sound.frames;
    format.frames_exact = true;
  }
  return format;
}

void report_start_past_end(const std::string& shown_name, double sound_seconds) {
  say(shown_name + ": --start is past the end of the sound (" + clock_text(sound_seconds) + ")");
}

std::expected<void, Outcome> Playback::open_output(StreamFormat wanted) {
  // What a sound server shows for the stream.
  wanted.title = setup_.path == standard_stream_name
                     ? setup_.shown_name
                     : setup_.path.substr(setup_.path.find_last_of('/') + 1);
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
  output_format_ = *opened;
  if (structure_ != nullptr) {
    structure_->start_output(output_format_.rate_hz);
  }
  resampler_.emplace(setup_.sink, output_format_);
  first_frame_ = setup_.sink.written_frames();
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

Outcome Playback::left() {
  setup_.sink.discard();
  line_.finish(shown_seconds(heard_seconds()), false);
  if (keys_.leave() == KeyControl::Leave::quit) {
    setup_.sink.abandon();
    return Outcome::quit;
  }
  return Outcome::skipped;
}

void Playback::tick() {
  keys_.take();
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

void Playback::start_reading() {
  const std::uint32_t endless_loops =
      exporting_ ? setup_.options.loops.value_or(1) : setup_.options.loops.value_or(0);
  reader_.emplace(setup_.source,
                  voc::ReaderOptions{voc::Samples::decode, voc::Repeats::follow, endless_loops,
                                     structure_ != nullptr ? structure_->kept_loops()
                                                           : std::vector<std::uint64_t>{}});
}

bool Playback::seek() {
  const double by = keys_.take_seek().value_or(0);
  // A file that failed plays out what it has, and no more.
  if (outcome_ != Outcome::played) {
    return false;
  }
  // Measured from the frame that the next written follows, so the sound
  // heard skips exactly what the key says.
  const std::uint64_t next_frame = setup_.sink.discard();
  double target = heard_from_;
  if (resampler_) {
    target += static_cast<double>(next_frame - std::min(next_frame, first_frame_)) /
              output_format_.rate_hz;
  }
  target = std::max(0.0, target + by);
  if (setup_.total_seconds) {
    target = std::min(target, *setup_.total_seconds);
  }
  const double start = setup_.options.start_seconds;
  bool restarted = false;
  if (start + target < trim_.file_seconds()) {
    if (setup_.stream != nullptr) {
      // A stream goes on from what it has decoded: the rest was dropped.
      target = trim_.file_seconds() - start;
    } else {
      start_reading();
      trim_ = TrimVolume(first_stretch());
      keys_.apply_gain(trim_);
      restarted_ = restarted = true;
      done_ = ended_ = false;
    }
  }
  const auto length = setup_.options.length_seconds;
  trim_.aim(start + target, length ? std::optional(std::max(0.0, *length - target)) : length);
  if (resampler_) {
    resampler_.emplace(setup_.sink, output_format_);
    first_frame_ = next_frame;
  }
  heard_from_ = kept_seconds_ = target;
  timeline_ = Timeline();
  return restarted;
}

std::optional<Outcome> Playback::play_sound(const voc::Sound& sound) {
  if (!resampler_) {
    const KnownSound first{.max_rate_hz = sound.rate_hz,
                           .min_rate_hz = sound.rate_hz,
                           .channels = sound.channels,
                           .sample_bits = 0,
                           .seconds = std::nullopt,
                           .frames = std::nullopt};
    if (auto opened = open_output(output_format(first, setup_.options)); !opened) {
      return opened.error();
    }
  }
  const auto width = static_cast<std::size_t>(sound.channels);
  // Played in pieces of 50 ms where keys are read, so that a key acts at
  // once; elsewhere the whole segment goes on at a time, as an export's does.
  const std::size_t piece =
      setup_.keys == nullptr
          ? sound.samples.size()
          : std::max<std::size_t>(1, static_cast<std::size_t>(sound.rate_hz / 20)) * width;
  for (std::size_t at = 0; at < sound.samples.size(); at += piece) {
    if (keys_.leave() != KeyControl::Leave::none) {
      return std::nullopt;
    }
    // Read again from the start, the segment has gone with the old reader.
    if (keys_.seek_asked() && seek()) {
      return std::nullopt;
    }
    const auto kept =
        trim_.take(sound.samples.subspan(at, std::min(piece, sound.samples.size() - at)),
                   sound.rate_hz, sound.channels);
    if (metered_) {
      timeline_.add_levels(kept_seconds_, kept, sound.channels, sound.rate_hz);
    }
    const std::size_t kept_frames = kept.size() / width;
    kept_seconds_ += static_cast<double>(kept_frames) / sound.rate_hz;
    if (structure_ != nullptr) {
      structure_->sound(kept_frames, sound.rate_hz);
    }
    if (auto put = resampler_->put(kept, sound.rate_hz, sound.channels); !put) {
      return fail(put.error());
    }
    tick();
    if (trim_.done()) {
      done_ = true;
      break;
    }
  }
  return std::nullopt;
}

std::optional<Outcome> Playback::decode() {
  while (!done_ && interrupt_signal() == 0 && !keys_.asked()) {
    const Event& event = reader_->next();
    // A read from a stream that Ctrl-C or a key broke off is no problem of
    // the stream's.
    if (interrupt_signal() != 0 || keys_.leave() != KeyControl::Leave::none) {
      break;
    }
    if (const auto* sound = std::get_if<voc::Sound>(&event)) {
      // The event's last use: a seek back starts a new reader.
      if (auto outcome = play_sound(*sound)) {
        return outcome;
      }
    } else if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      if (block->codec && setup_.format_text.empty()) {
        setup_.format_text = sound_format_text(*block);
        line_.set_format_text(setup_.format_text);
      }
      // A loop that starts before --start is written as sound, without a loop.
      if (structure_ != nullptr &&
          (voc::BlockType{block->type} != voc::BlockType::repeat_start || in_stretch())) {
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
      outcome_ = Outcome::failed;
      done_ = true;
    } else if (std::holds_alternative<voc::End>(event)) {
      done_ = ended_ = true;
    }
  }
  return std::nullopt;
}

Outcome Playback::run() {
  start_reading();
  // Round again after a seek during the last frames.
  for (;;) {
    if (auto outcome = decode()) {
      return *outcome;
    }
    if (interrupt_signal() != 0) {
      return stopped();
    }
    if (keys_.leave() != KeyControl::Leave::none) {
      return left();
    }
    if (keys_.seek_asked()) {
      (void)seek();
      continue;
    }
    if (setup_.stream != nullptr && ended_ && started_past_the_end()) {
      return Outcome::failed;
    }
    // A stream without sound opens the output as a file without sound does.
    if (!resampler_) {
      if (auto opened = open_output(output_format({}, setup_.options)); !opened) {
        return opened.error();
      }
    }
    // A sound that another follows leaves the last of it playing.
    auto ended = resampler_->flush();
    if (ended) {
      ended = setup_.followed ? setup_.sink.end_sound() : setup_.sink.finish();
    }
    if (!ended) {
      return fail(ended.error());
    }
    // An interrupt or a key while the device plays out its last frames.
    if (interrupt_signal() != 0) {
      return stopped();
    }
    if (keys_.leave() != KeyControl::Leave::none) {
      return left();
    }
    if (!keys_.seek_asked()) {
      break;
    }
    (void)seek();
  }
  show_texts(std::numeric_limits<double>::infinity());
  if (outcome_ == Outcome::played) {
    line_.finish(setup_.total_seconds.value_or(heard_seconds()), true);
  }
  return outcome_;
}

}  // namespace huskal::player
