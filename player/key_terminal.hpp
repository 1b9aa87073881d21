// The terminal while vplay plays: keys read as they are typed, without echo,
// and the terminal's settings put back on every way out.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system.hpp"
#include "player/keys.hpp"

namespace huskal::player {

// While it lives, the terminal on standard input hands over each key at
// once and shows nothing of it; the keys that send signals (Ctrl-C, Ctrl-Z)
// send them as before. The terminal's settings are put back when it ends,
// when Ctrl-Z stops the player (and taken again once it goes on in the
// foreground), and before any other signal ends the player. One at a time.
class KeyTerminal {
 public:
  // Takes the terminal when standard input is one; else there is none.
  [[nodiscard]] static std::unique_ptr<KeyTerminal> take();
  ~KeyTerminal();
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;

  // The keys typed since the last call; none while the player is in the
  // background.
  [[nodiscard]] std::vector<Key> keys();
  // Whether the player has gone on after being stopped since the last call:
  // other output may stand where the caller's line was.
  [[nodiscard]] bool went_on();
  // Puts the terminal's settings back now, as before the player ends by a
  // signal; keys() reads nothing afterwards.
  void give_back();

 private:
  KeyTerminal();
  // Puts the terminal into key mode, where the player is in the foreground.
  bool claim();

  static constexpr std::size_t ending_count = 14;
  KeyDecoder decoder_;
  bool claimed_once_ = false;
  bool given_back_ = false;
  std::optional<sys::ScopedSignal> stop_;
  std::optional<sys::ScopedSignal> go_on_;
  std::array<std::optional<sys::ScopedSignal>, ending_count> ending_;
};

}  // namespace huskal::player
