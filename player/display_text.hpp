// How the player shows durations, a file's problems and texts taken from a file.
#pragma once

#include <string>

#include "player/voc/reader.hpp"

namespace huskal::player {

// "m:ss.t" for a duration.
[[nodiscard]] std::string clock_text(double seconds);

// The text with its control bytes shown as dots, so a text taken from a file
// cannot drive the terminal.
[[nodiscard]] std::string printable(const std::string& text);

// Writes "vplay: NAME: offset N: TEXT" to standard error.
void report_problem(const std::string& name, const voc::Problem& problem);

}  // namespace huskal::player
