// Ctrl-C and termination requests, noted by a signal handler for the play loop.
#pragma once

namespace huskal::player {

// Installs handlers for SIGINT and SIGTERM that only note the request.
void install_interrupt_handlers();

// The signal that asked the player to stop, or 0.
[[nodiscard]] int interrupt_signal();

}  // namespace huskal::player
