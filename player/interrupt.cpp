// Ctrl-C and termination requests, noted by a signal handler for the play loop.
#include "player/interrupt.hpp"

#include <csignal>

namespace huskal::player {

namespace {
volatile std::sig_atomic_t requested_signal = 0;

extern "C" void note_signal(int signal_number) {
  requested_signal = signal_number;
}
}  // namespace

void install_interrupt_handlers() {
  struct sigaction action{};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interrupt_signal() {
  return requested_signal;
}

}  // namespace huskal::player
