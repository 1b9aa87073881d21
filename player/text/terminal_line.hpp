// The line that shows on standard error what is playing, and the final line that stays.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system.hpp"

namespace huskal::player {

// How a file is reported on standard error: not at all (-q); by its final
// line only (standard error is not a terminal, or TERM=dumb); or by a live
// line redrawn in place on the terminal, then the final line.
enum class LineMode { quiet, plain, live };

[[nodiscard]] LineMode line_mode(bool quiet);

// What the line shows, most important first: the name, the time and the
// state ("paused", what a key just changed) always, then the format, then
// the level meter, each where it fits.
struct LineParts {
  std::string_view name;
  std::string_view time;
  std::string_view state;
  std::string_view format_text;
  std::string_view meter;
};

// The parts two blanks apart, fitted to fewer columns than `columns` so the
// terminal never wraps: the meter is dropped first, then the format, then
// the name is shortened, so the time and the state always show; a terminal
// too narrow even for that gets the start of them.
[[nodiscard]] std::string fit_line(const LineParts& parts, int columns);

// "0:01.2 / 0:03.0 (40%)": the time heard of the total as shown, with the
// share heard where the total's length is known.
[[nodiscard]] std::string time_text(double elapsed_seconds, std::string_view total,
                                    std::optional<double> total_seconds);

// "peak -12 dB": the peak level from 0 to 1 in whole decibels, "peak silent"
// for none; always as wide, so the line does not jump.
[[nodiscard]] std::string meter_text(double peak);

class TerminalLine {
 public:
  // `total` is the length as shown: a duration, "endless" or "?";
  // `total_seconds` the duration, where it is one.
  TerminalLine(LineMode mode, std::string_view name, std::string format_text, std::string total,
               std::optional<double> total_seconds = std::nullopt);
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  // The format shown from now on: a stream's is known once its first sound arrives.
  void set_format_text(std::string format_text) { format_text_ = std::move(format_text); }
  // Redraws the live line with the time heard and the level meter (a peak
  // below 0 shows none): at most ten times a second, and at once after the
  // terminal has changed its width. It leaves two columns more than
  // fit_line empty, for the terminal's echo of a Ctrl-C.
  void show(double elapsed_seconds, double peak);
  // Takes the live line away, so other output starts on a clean row; the
  // next show() draws it again.
  void clear();
  // Shows "paused" while the sound is held.
  void set_paused(bool paused);
  // Shows `text` for a moment (what a key has changed), from the next show().
  void notify(std::string text);
  // Draws the whole line afresh at the next show(): other output may stand
  // where it was.
  void redraw();
  // Leaves the final line: the name, the length (or, for a file stopped
  // early, the time heard of the total) and the format.
  void finish(double elapsed_seconds, bool complete);

 private:
  void draw(const std::string& text);

  LineMode mode_;
  std::string name_;
  std::string format_text_;
  std::string total_;
  std::optional<double> total_seconds_;
  bool paused_ = false;
  std::string notice_;
  std::chrono::steady_clock::time_point notice_until_{};
  bool changed_ = false;  // the state has changed since the last drawing
  int columns_ = 80;
  bool shown_ = false;
  std::string last_text_;
  std::chrono::steady_clock::time_point last_draw_{};
  // SIGWINCH noted while a live line is shown.
  std::optional<sys::ScopedSignal> width_signal_;
};

}  // namespace huskal::player
