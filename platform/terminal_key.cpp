// The key prompt's wait on a terminal: one key, read raw, with the terminal's settings put back.
#include "platform/terminal_key.hpp"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <span>

#include "platform/system.hpp"

namespace huskal::platform {

namespace {

// The terminal's settings from before the key prompt's wait, for a signal
// that ends the program during it.
struct termios settings_before_key{};

extern "C" void put_terminal_back_and_end(int signal_number) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_key);
  sys::end_by_signal(signal_number);
}

// The signals whose default action ends the program and that can come from
// outside while it waits for a key.
constexpr int ending_signals[] = {SIGTERM,   SIGHUP,    SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGVTALRM, SIGPROF,   SIGXCPU, SIGXFSZ, SIGIO,
                                  SIGPWR,    SIGSTKFLT, SIGSYS,  SIGTRAP, SIGPIPE};

// While it lives, each of those signals that the program does not ignore
// first puts the terminal's settings back, then ends the program as it says.
class TerminalGuard {
 public:
  explicit TerminalGuard(const struct termios& settings) {
    settings_before_key = settings;
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      if (!sys::is_ignored(ending_signals[i])) {
        handlers_[i].emplace(ending_signals[i], put_terminal_back_and_end, 0, ending_signals);
      }
    }
  }

 private:
  std::optional<sys::ScopedSignal> handlers_[std::size(ending_signals)];
};

// The key's first byte, then what is left of it.
void read_one_key() {
  std::byte key[1];
  auto n = sys::read(STDIN_FILENO, key);
  if (!n || *n != 1) {
    return;
  }
  // A key may send several bytes (an escape sequence); they arrive
  // together, so what follows within a moment belongs to it. The rounds
  // are bounded so that a key held down cannot keep the wait going.
  constexpr int rest_of_key_ms = 30;
  constexpr int rest_of_key_rounds = 4;
  struct pollfd pending{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  for (int round = 0; round < rest_of_key_rounds; ++round) {
    auto ready = sys::poll(std::span(&pending, 1), rest_of_key_ms);
    if (!ready || *ready == 0 || (pending.revents & POLLIN) == 0) {
      return;
    }
    std::byte rest[64];
    auto more = sys::read(STDIN_FILENO, rest);
    if (!more || *more == 0) {
      return;
    }
  }
}

}  // namespace

void wait_for_terminal_key() {
  if (::isatty(STDIN_FILENO) != 1) {
    return;
  }
  auto saved = sys::tcgetattr(STDIN_FILENO);
  if (!saved) {
    return;
  }

  // The terminal's settings must be put back: the signals that would stop
  // or interrupt the program wait until they are, and those that end it
  // put them back first.
  sigset_t held;
  sigset_t previous_mask;
  ::sigemptyset(&held);
  ::sigaddset(&held, SIGINT);
  ::sigaddset(&held, SIGQUIT);
  ::sigaddset(&held, SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_mask);
  {
    TerminalGuard guard(*saved);
    struct termios raw = *saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (sys::tcsetattr(STDIN_FILENO, TCSANOW, raw)) {
      (void)sys::tcflush(STDIN_FILENO, TCIFLUSH);
      read_one_key();
      (void)sys::tcsetattr(STDIN_FILENO, TCSANOW, *saved);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace huskal::platform
