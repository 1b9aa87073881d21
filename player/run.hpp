// What a run of vplay does: plays, exports or describes the files its command line names.
#pragma once

#include <span>
#include <string>

#include "platform/system.hpp"

namespace huskal::player {

// Runs the command line; returns the exit code: 0 played, 1 a file could not
// be played (or what was printed could not be written), 2 bad usage, 128 +
// signal when interrupted while playing. An export stopped by a signal
// removes what it wrote and ends by that signal. `reopened` tells which
// standard descriptors were closed when vplay started.
[[nodiscard]] int run(std::span<const std::string> args, const sys::ReopenedDescriptors& reopened);

}  // namespace huskal::player
