// What a run of vplay does: plays, exports or describes the files its command line names.
#pragma once

#include <span>
#include <string>

namespace huskal::player {

// Runs the command line; returns the exit code: 0 played, 1 a file could not
// be played, 2 bad usage, 128 + signal when interrupted while playing. An
// export stopped by a signal removes what it wrote and ends by that signal.
[[nodiscard]] int run(std::span<const std::string> args);

}  // namespace huskal::player
