// How the player shows durations, a file's problems and texts taken from a file.
#pragma once

#include <string>
#include <string_view>

#include "player/voc/reader.hpp"

namespace huskal::player {

// Durations, by one rule: a duration is rounded to the nearest millisecond
// once, then shown as seconds with three decimals ("3.000 s"), or as a clock,
// "m:ss.t", whose tenths are the rounded figure's with the rest cut off, as a
// clock shows them. So a 3-second sound is 3.000 s and 0:03.0 everywhere,
// whatever rounding error its sum of blocks carries.
[[nodiscard]] std::string clock_text(double seconds);
[[nodiscard]] std::string seconds_text(double seconds);
// The seconds of seconds_text without the unit: "3.000".
[[nodiscard]] std::string seconds_number(double seconds);

// The text as it may be shown on a terminal: printable characters of the
// user's locale stay as they are, control bytes are shown in caret notation
// (^[ for ESC, ^? for DEL), and every other byte (not a character of the
// locale, a character that is not printable, or one of the controls that
// turn the direction of the text, U+202A to U+202E and U+2066 to U+2069) as
// \xNN. So no byte taken from a file or a name can reach the terminal as a
// control sequence, or show the rest of its line reordered.
[[nodiscard]] std::string printable(std::string_view text);

// The columns a printable text takes on a terminal.
[[nodiscard]] int display_width(std::string_view text);

// The longest start of a printable text that takes at most `columns` columns.
[[nodiscard]] std::string_view cut_to_width(std::string_view text, int columns);

// Writes "vplay: NAME: offset N: TEXT" to standard error.
void report_problem(const std::string& name, const voc::Problem& problem);

}  // namespace huskal::player
