// Ctrl-C and termination requests, noted by signal handlers for the play loop.
#pragma once

#include <optional>

#include "platform/system.hpp"

namespace huskal::player {

// While it lives, SIGINT, SIGTERM and SIGHUP are noted rather than ending
// the program at once (a signal ignored when the program started stays
// ignored). A first Ctrl-C asks to stop the file being played, so the next
// can start; a second within a second of it, SIGTERM or SIGHUP ask to end.
class InterruptHandlers {
 public:
  InterruptHandlers();
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  std::optional<sys::ScopedSignal> interrupt_;
  std::optional<sys::ScopedSignal> terminate_;
  std::optional<sys::ScopedSignal> hang_up_;
};

// The signal that asked the player to stop the file it is on, or 0.
[[nodiscard]] int interrupt_signal();

// The signal that asked the player to end, or 0.
[[nodiscard]] int quit_signal();

// Forgets a first Ctrl-C once its file has stopped, before the next starts.
void clear_skip();

}  // namespace huskal::player
