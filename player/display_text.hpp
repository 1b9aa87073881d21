// How the player shows durations, a file's problems and texts taken from a file.
#pragma once

#include <string>
#include <string_view>

#include "player/voc/reader.hpp"

namespace huskal::player {

// "m:ss.t" for a duration.
[[nodiscard]] std::string clock_text(double seconds);

// The text as it may be shown on a terminal: printable characters of the
// user's locale stay as they are, control bytes are shown in caret notation
// (^[ for ESC, ^? for DEL), and every other byte (not a character of the
// locale, or a character that is not printable) as \xNN. So no byte taken
// from a file can reach the terminal as a control sequence.
[[nodiscard]] std::string printable(std::string_view text);

// The columns a printable text takes on a terminal.
[[nodiscard]] int display_width(std::string_view text);

// The longest start of a printable text that takes at most `columns` columns.
[[nodiscard]] std::string_view cut_to_width(std::string_view text, int columns);

// Writes "vplay: NAME: offset N: TEXT" to standard error.
void report_problem(const std::string& name, const voc::Problem& problem);

}  // namespace huskal::player
