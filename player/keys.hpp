// The keys vplay answers while it plays, as a terminal sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace huskal::player {

enum class Key {
  pause,        // space or p: pause, or play on
  forward,      // right arrow: 5 s on
  back,         // left arrow: 5 s back
  far_forward,  // up arrow: 60 s on
  far_back,     // down arrow: 60 s back
  softer,       // 9 or -: 1 dB down
  louder,       // 0 or +: 1 dB up
  mute,         // m: silent, or heard again
  next,         // n or Enter: the next file
  quit,         // q: end the run
};

// How far a key moves in the sound, in seconds: 0 for a key that does not move.
[[nodiscard]] double seek_seconds(Key key);

// What the keys have set, carried from file to file through a run.
struct KeyState {
  bool paused = false;
  int gain_db = 0;  // on top of --volume
  bool muted = false;
  bool told_stream_seek = false;  // that a stream seeks forward only
};

inline constexpr int min_gain_db = -60;
inline constexpr int max_gain_db = 20;

// The factor the keys put on top of --volume: 0 when muted.
[[nodiscard]] double gain_factor(const KeyState& state);

// What the line shows of the volume: "volume -7.0 dB" for --volume's
// factor and the keys' gain together, "muted", or "volume 0" for a factor
// of 0.
[[nodiscard]] std::string volume_text(double volume, const KeyState& state);

// Turns the bytes a terminal sends into keys. An escape sequence (the
// arrows send one) may arrive in pieces: its start is kept for the next
// call. Bytes and sequences that stand for no key are passed over.
class KeyDecoder {
 public:
  [[nodiscard]] std::vector<Key> feed(std::string_view bytes);
  // Whether the bytes so far end inside an escape sequence.
  [[nodiscard]] bool partway() const { return !pending_.empty(); }
  // Forgets the start of a sequence whose rest did not come: the Escape key
  // alone, say.
  void drop_partial() { pending_.clear(); }

 private:
  std::string pending_;
};

}  // namespace huskal::player
