// How the player shows durations, a file's problems and texts taken from a file.
#include "player/display_text.hpp"

#include <cstdio>

namespace huskal::player {

std::string clock_text(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, becomes 0 too;
  // converting it to an integer would be undefined.
  if (!(seconds >= 0)) {
    seconds = 0;
  }
  const auto tenths = static_cast<unsigned long long>(seconds * 10);
  char text[48];
  // Tenths are cut, not rounded: 75.39 seconds make 753 tenths, shown as "1:15.3".
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      c = '.';
    }
  }
  return out;
}

void report_problem(const std::string& name, const voc::Problem& problem) {
  std::fprintf(stderr, "vplay: %s: offset %llu: %s\n", name.c_str(),
               static_cast<unsigned long long>(problem.offset), problem.text.c_str());
}

}  // namespace huskal::player
