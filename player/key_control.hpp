// What the keys typed while a file plays ask of it: the sound held, the
// volume and mute (kept through the run) at once, a seek, a skip or the end
// for the play loop to carry out.
#pragma once

#include <optional>
#include <string>

#include "player/keys.hpp"

namespace huskal::player {

class AudioSink;
class KeyTerminal;
class TerminalLine;
class TrimVolume;

// The keys read while files play, and what they have set so far in the run.
struct Keys {
  KeyTerminal& terminal;
  KeyState& state;
};

class KeyControl {
 public:
  // What a key asks of the file as a whole.
  enum class Leave { none, next, quit };

  // `keys` is empty where none are read. `volume` is --volume's factor;
  // `stream`, whether the sound is a stream (which cannot seek back).
  KeyControl(Keys* keys, AudioSink& sink, TerminalLine& line, TrimVolume& trim, double volume,
             std::string shown_name, bool stream);

  // Reads the keys typed since the last call: holds or frees the sound and
  // sets the volume at once, and keeps what the play loop has to do.
  void take();
  // Gives the volume keys' factor to a new stretch.
  void apply_gain(TrimVolume& trim) const;
  // The seconds the seek keys asked to move by, summed, and forgotten.
  [[nodiscard]] std::optional<double> take_seek();
  [[nodiscard]] bool seek_asked() const { return seek_by_.has_value(); }
  [[nodiscard]] Leave leave() const { return leave_; }
  // Whether the play loop has something to do: a write or a wait then ends.
  [[nodiscard]] bool asked() const { return seek_by_ || leave_ != Leave::none; }

 private:
  Keys* keys_;
  AudioSink& sink_;
  TerminalLine& line_;
  TrimVolume& trim_;
  double volume_;
  std::string shown_name_;
  bool stream_;
  std::optional<double> seek_by_;
  Leave leave_ = Leave::none;
};

}  // namespace huskal::player
