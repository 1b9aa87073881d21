// What the listener is about to hear: the texts due at each time, and peak levels for the meter.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace huskal::player {

class Timeline {
 public:
  // Notes a text block's text, shown once the sound up to `at_seconds` is heard.
  void add_text(double at_seconds, std::string text);
  // Notes the peak levels of interleaved samples that start at `at_seconds`,
  // in slices of 50 ms.
  void add_levels(double at_seconds, std::span<const std::int16_t> samples, int channels,
                  double rate_hz);
  // The texts whose place has been heard by `heard_seconds`, in file order,
  // and taken off the timeline. Texts that pile up far ahead of the sound
  // are let through early, so a file of texts alone cannot fill memory.
  [[nodiscard]] std::vector<std::string> take_texts(double heard_seconds);
  // The peak level, from 0 to 1, of the slice heard at `heard_seconds`;
  // the slices heard before are dropped.
  [[nodiscard]] double peak_at(double heard_seconds);

 private:
  struct Text {
    double at_seconds;
    std::string text;
  };
  struct Level {
    double end_seconds;
    double peak;
  };
  std::deque<Text> texts_;
  std::deque<Level> levels_;
};

}  // namespace huskal::player
