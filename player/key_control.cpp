// What the keys typed while a file plays ask of it.
#include "player/key_control.hpp"

#include <algorithm>
#include <utility>

#include "player/key_terminal.hpp"
#include "player/sink/audio_sink.hpp"
#include "player/text/messages.hpp"
#include "player/text/terminal_line.hpp"
#include "player/trim_volume.hpp"

namespace huskal::player {

KeyControl::KeyControl(Keys* keys, AudioSink& sink, TerminalLine& line, TrimVolume& trim,
                       double volume, std::string shown_name, bool stream)
    : keys_(keys),
      sink_(sink),
      line_(line),
      trim_(trim),
      volume_(volume),
      shown_name_(std::move(shown_name)),
      stream_(stream) {
  // Pause, volume and mute live in the run's KeyState, so a new file's line and trim have to be
  // given them at the start.
  if (keys_ != nullptr) {
    line_.set_paused(keys_->state.paused);
    apply_gain(trim_);
  }
}

void KeyControl::apply_gain(TrimVolume& trim) const {
  if (keys_ != nullptr) {
    trim.set_gain(gain_factor(keys_->state));
  }
}

std::optional<double> KeyControl::take_seek() {
  // Reading and clearing in one step means a seek is carried out once.
  return std::exchange(seek_by_, std::nullopt);
}

void KeyControl::take() {
  if (keys_ == nullptr) {
    return;
  }
  if (keys_->terminal.went_on()) {
    line_.redraw();
  }
  KeyState& state = keys_->state;
  for (const Key key : keys_->terminal.keys()) {
    switch (key) {
      case Key::pause:
        state.paused = !state.paused;
        if (state.paused) {
          sink_.pause();
        } else {
          sink_.resume();
        }
        line_.set_paused(state.paused);
        break;
      case Key::softer:
      case Key::louder:
        // Each press moves one decibel and stops at the limits. While muted the level still
        // changes, but is heard only after unmuting.
        state.gain_db =
            std::clamp(state.gain_db + (key == Key::louder ? 1 : -1), min_gain_db, max_gain_db);
        apply_gain(trim_);
        line_.notify(volume_text(volume_, state));
        break;
      case Key::mute:
        // The gain is left alone, so unmuting returns to the same level.
        state.muted = !state.muted;
        apply_gain(trim_);
        line_.notify(volume_text(volume_, state));
        break;
      // Leave's values are ordered by strength, so a skip typed after quit does not cancel it.
      case Key::next: leave_ = std::max(leave_, Leave::next); break;
      case Key::quit: leave_ = Leave::quit; break;
      default:
        // The seek keys arrive here, told apart by the sign of their seconds. The flag is in
        // KeyState, so the notice appears once a run, not once a file.
        if (stream_ && seek_seconds(key) < 0) {
          if (!state.told_stream_seek) {
            state.told_stream_seek = true;
            line_.clear();
            say(shown_name_ + ": a stream seeks forward only");
          }
          break;
        }
        // Presses add up until take_seek(): forward, forward and back give 5 + 5 - 5 = 5 seconds.
        // A sum of 0 still counts as a seek asked for.
        seek_by_ = seek_by_.value_or(0) + seek_seconds(key);
        break;
    }
  }
}

}  // namespace huskal::player
