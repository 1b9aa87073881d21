// The keys vplay answers while it plays, as a terminal sends them.
#include "player/keys.hpp"

#include <cmath>
#include <cstdio>
#include <optional>

namespace huskal::player {

namespace {

constexpr char escape = '\x1b';

std::optional<Key> plain_key(char c) {
  switch (c) {
    case ' ':
    case 'p':
    case 'P': return Key::pause;
    case '9':
    case '-': return Key::softer;
    case '0':
    case '+': return Key::louder;
    case 'm':
    case 'M': return Key::mute;
    case 'n':
    case 'N':
    case '\n':
    case '\r': return Key::next;
    case 'q':
    case 'Q': return Key::quit;
    default: return std::nullopt;
  }
}

// The arrow a sequence's final byte names: ESC [ A, or ESC O A in the
// terminal's application mode; with modifiers, ESC [ 1 ; 5 A.
std::optional<Key> arrow(char final_byte) {
  switch (final_byte) {
    case 'A': return Key::far_forward;
    case 'B': return Key::far_back;
    case 'C': return Key::forward;
    case 'D': return Key::back;
    default: return std::nullopt;
  }
}

// The length of the escape sequence at the start of `bytes` (which begins
// with ESC), or 0 when it is not complete yet.
std::size_t sequence_length(std::string_view bytes) {
  if (bytes.size() < 2) {
    return 0;
  }
  if (bytes[1] == 'O') {
    return bytes.size() < 3 ? 0 : 3;
  }
  if (bytes[1] != '[') {
    return 2;  // Alt and a key: passed over
  }
  // A control sequence: parameter and intermediate bytes, then one final byte.
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x40 && c <= 0x7e) {
      return i + 1;
    }
    if (c < 0x20 || c > 0x3f) {
      return i;  // not a sequence after all: it ends before this byte
    }
  }
  return 0;
}

}  // namespace

double seek_seconds(Key key) {
  switch (key) {
    case Key::forward: return 5;
    case Key::back: return -5;
    case Key::far_forward: return 60;
    case Key::far_back: return -60;
    default: return 0;
  }
}

double gain_factor(const KeyState& state) {
  return state.muted ? 0 : std::pow(10.0, state.gain_db / 20.0);
}

std::string volume_text(double volume, const KeyState& state) {
  if (state.muted) {
    return "muted";
  }
  if (!(volume > 0)) {
    return "volume 0";
  }
  char text[32];
  std::snprintf(text, sizeof text, "volume %+.1f dB", 20 * std::log10(volume) + state.gain_db);
  return text;
}

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  pending_ += bytes;
  std::vector<Key> keys;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    if (rest.front() != escape) {
      if (const auto key = plain_key(rest.front())) {
        keys.push_back(*key);
      }
      rest.remove_prefix(1);
      continue;
    }
    const std::size_t length = sequence_length(rest);
    if (length == 0) {
      break;
    }
    const std::string_view sequence = rest.substr(0, length);
    if (sequence.size() >= 3 && (sequence[1] == '[' || sequence[1] == 'O')) {
      if (const auto key = arrow(sequence.back())) {
        keys.push_back(*key);
      }
    }
    rest.remove_prefix(length);
  }
  pending_ = std::string(rest);
  return keys;
}

}  // namespace huskal::player
