// Ctrl-C and termination requests, noted by signal handlers for the play loop.
#include "player/interrupt.hpp"

#include <time.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace huskal::player {

namespace {

constexpr long long quit_window_ns = 1'000'000'000;

volatile std::sig_atomic_t skip_requested = 0;
volatile std::sig_atomic_t quit_requested = 0;
// Starting one window below zero makes the first Ctrl-C a skip even when the monotonic clock reads
// near 0.
std::atomic<long long> last_interrupt_ns{-quit_window_ns};
// A signal handler must not wait for a lock that the code it interrupted may hold.
static_assert(std::atomic<long long>::is_always_lock_free);

extern "C" void note_signal(int signal_number) {
  if (signal_number != SIGINT) {
    quit_requested = signal_number;
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long long now_ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
  // Each press replaces the stored time, so the window runs from the latest one: presses at 0, 1.5
  // and 2.2 seconds skip, skip, then quit.
  if (now_ns - last_interrupt_ns.exchange(now_ns) < quit_window_ns) {
    quit_requested = SIGINT;
  } else {
    skip_requested = 1;
  }
}

}  // namespace

InterruptHandlers::InterruptHandlers(Work work) {
  std::vector<int> signals{SIGINT, SIGTERM, SIGHUP};
  if (work == Work::exporting) {
    signals.insert(signals.end(), {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE});
    file_size_.emplace(SIGXFSZ, sys::Disposition::ignore);
  }
  for (const int signal_number : signals) {
    if (!sys::is_ignored(signal_number)) {
      noted_.emplace_back(signal_number, note_signal);
    }
  }
}

int interrupt_signal() {
  // A request to end outranks a skip still noted.
  if (quit_requested != 0) {
    return quit_requested;
  }
  return skip_requested != 0 ? SIGINT : 0;
}

int quit_signal() {
  return quit_requested;
}

void clear_skip() {
  // The time of the press is kept, so a second Ctrl-C soon after still ends the player.
  skip_requested = 0;
}

}  // namespace huskal::player
