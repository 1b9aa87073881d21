// Ctrl-C and termination requests, noted by signal handlers for the play loop.
#pragma once

#include <deque>
#include <optional>

#include "platform/system.hpp"

namespace huskal::player {

// What the program does while the handlers live: an export leaves a
// temporary file behind if a signal ends it at once.
enum class Work { playing, exporting };

// While it lives, SIGINT, SIGTERM and SIGHUP are noted rather than ending
// the program at once (a signal ignored when the program started stays
// ignored). A first Ctrl-C asks to stop the file being played, so the next
// can start; a second within a second of it, SIGTERM or SIGHUP ask to end.
// While exporting, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and SIGPIPE ask to end
// too, so that the temporary file is removed first, and SIGXFSZ is ignored:
// a write past a file-size limit fails (EFBIG) as one on a full disk does.
class InterruptHandlers {
 public:
  explicit InterruptHandlers(Work work);
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  std::deque<sys::ScopedSignal> noted_;
  std::optional<sys::ScopedSignal> file_size_;
};

// The signal that asked the player to stop the file it is on, or 0.
[[nodiscard]] int interrupt_signal();

// The signal that asked the player to end, or 0.
[[nodiscard]] int quit_signal();

// Forgets a first Ctrl-C once its file has stopped, before the next starts.
void clear_skip();

}  // namespace huskal::player
