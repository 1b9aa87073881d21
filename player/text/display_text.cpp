// How the player shows durations, a file's problems and texts taken from a file.
#include "player/text/display_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "player/text/messages.hpp"

namespace huskal::player {

namespace {

// One character of a text in the user's locale: its length in bytes, and
// what it is; `length` 0 when the bytes at the start are no character.
struct Character {
  std::size_t length = 0;
  wchar_t value = 0;
};

Character character_at(std::string_view text) {
  std::mbstate_t state{};
  wchar_t value = 0;
  const std::size_t length = std::mbrtowc(&value, text.data(), text.size(), &state);
  if (length == 0 || length > text.size()) {
    return {};  // a NUL, or an invalid or incomplete sequence
  }
  return {length, value};
}

// A duration rounded to the nearest millisecond; negative or not a number is 0,
// and what no count can hold (an endless sound) is the largest count.
std::uint64_t milliseconds(double seconds) {
  constexpr double most = 1.8e19;  // below 2^64
  const double ms = std::floor(seconds * 1000 + 0.5);
  if (!(ms > 0)) {
    return 0;
  }
  return ms < most ? static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(most);
}

// The embeddings, overrides and isolates of the bidirectional algorithm,
// which the locale counts as printable but which reorder what follows.
bool turns_direction(wchar_t value) {
  return (value >= 0x202A && value <= 0x202E) || (value >= 0x2066 && value <= 0x2069);
}

}  // namespace

std::string clock_text(double seconds) {
  const std::uint64_t tenths = milliseconds(seconds) / 100;
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

std::string seconds_number(double seconds) {
  const std::uint64_t ms = milliseconds(seconds);
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return text;
}

std::string seconds_text(double seconds) {
  return seconds_number(seconds) + " s";
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '^';
      out += static_cast<char>(byte ^ 0x40);
      text.remove_prefix(1);
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      text.remove_prefix(1);
      continue;
    }
    const Character c = character_at(text);
    if (c.length == 0 || std::iswprint(static_cast<std::wint_t>(c.value)) == 0 ||
        turns_direction(c.value)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, c.length));
    text.remove_prefix(c.length);
  }
  return out;
}

int display_width(std::string_view text) {
  int columns = 0;
  while (!text.empty()) {
    const Character c = character_at(text);
    if (c.length == 0) {
      ++columns;
      text.remove_prefix(1);
      continue;
    }
    columns += std::max(0, ::wcwidth(c.value));
    text.remove_prefix(c.length);
  }
  return columns;
}

std::string_view cut_to_width(std::string_view text, int columns) {
  std::size_t kept = 0;
  int used = 0;
  while (kept < text.size()) {
    const Character c = character_at(text.substr(kept));
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const int width = c.length == 0 ? 1 : std::max(0, ::wcwidth(c.value));
    if (used + width > columns) {
      break;
    }
    used += width;
    kept += length;
  }
  return text.substr(0, kept);
}

void report_problem(const std::string& name, const voc::Problem& problem) {
  say(name + ": offset " + std::to_string(problem.offset) + ": " + problem.text);
}

}  // namespace huskal::player
