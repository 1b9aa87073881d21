// A pseudo-terminal for tests, and a program run on one while the test reads and types.
#include "support/terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "support/child.hpp"

namespace huskal::testing {

// Opens a pseudo-terminal, starts a program on its terminal end and works the controller end as
// screen and keyboard. A session forks the child, then gives up its own copy of the terminal end,
// so that a failing read on the controller tells that the program has let go. Output passes
// through read_some(), which adds it to both screen_ and pieces_; wait_for(), end_within() and
// wait() are loops around it with different stopping rules. The child is reaped once, by
// end_within(), wait() or the destructor, and pid_ is -1 afterwards.
Pty::Pty(unsigned short columns) {
  controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0 ||
      ::ptsname_r(controller_, name, sizeof name) != 0) {
    throw std::runtime_error("cannot open a pseudo-terminal");
  }
  // O_NOCTTY keeps the test from acquiring this as its controlling terminal, which the child must
  // be able to claim for itself.
  terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) {
    throw std::runtime_error("cannot open the pseudo-terminal's terminal end");
  }
  if (columns != 0) {
    resize(columns);
  }
}

Pty::~Pty() {
  if (terminal_ >= 0) {
    ::close(terminal_);
  }
  if (controller_ >= 0) {
    ::close(controller_);
  }
}

void Pty::close_terminal() {
  ::close(terminal_);
  terminal_ = -1;
}

// Rows are fixed at 24; only the width varies.
void Pty::resize(unsigned short columns) const {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ::ioctl(controller_, TIOCSWINSZ, &size);
}

// Keeps a reference to `options`, which wait() reads later, so the caller's object must outlive
// the session.
TerminalSession::TerminalSession(const RunOptions& options)
    : options_(options), pty_(options.terminal ? options.terminal->columns : 0) {
  const ChildPlan plan(options, pty_.terminal());
  started_ = std::chrono::steady_clock::now();
  pid_ = plan.fork_and_exec();
  // Only the child holds the terminal end now, so the controller reads EIO once it has gone.
  pty_.close_terminal();
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    RunResult ignored;
    collect(pid_, ignored);
  }
}

double TerminalSession::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

// A partial write also gives false, though the keys that were taken have been typed.
bool TerminalSession::type(std::string_view keys) const {
  return ::write(pty_.controller(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

// True means "carry on", not "something arrived": a timeout or an interrupted call gives true as
// well. Once closed_ is set, it returns false at once without waiting.
bool TerminalSession::read_some(int timeout_ms) {
  if (closed_) {
    return false;
  }
  pollfd ready{pty_.controller(), POLLIN, 0};
  const int polled = ::poll(&ready, 1, timeout_ms);
  if (polled <= 0) {
    return polled == 0 || errno == EINTR;
  }
  char buffer[4096];
  const ssize_t got = ::read(pty_.controller(), buffer, sizeof buffer);
  if (got > 0) {
    // The time is taken after the read, so it is the arrival at the test, not the moment the
    // program wrote.
    pieces_.push_back({seconds(), std::string(buffer, static_cast<std::size_t>(got))});
    screen_ += pieces_.back().bytes;
    return true;
  }
  if (got < 0 && errno == EINTR) {
    return true;
  }
  closed_ = true;  // EIO once the child has closed the terminal
  return false;
}

// Searches the whole screen so far, so text shown before the call matches at once, and text split
// over two reads is still found.
bool TerminalSession::wait_for(std::string_view text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (screen_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
      return screen_.find(text) != std::string::npos;
    }
  }
  return true;
}

// Polls for the end without blocking and keeps reading between checks, so a full terminal buffer
// cannot hold the program up. With a limit of 0 it returns nothing without looking.
std::optional<RunResult> TerminalSession::end_within(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Already reaped by the waitpid above, so the destructor must not kill or collect this pid.
      pid_ = -1;
      RunResult result;
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      result.out = screen_;
      result.pieces = pieces_;
      return result;
    }
    if (!read_some(20)) {
      // Nothing more to read: wait a little for it to end.
      ::poll(nullptr, 0, 20);
    }
  }
  return std::nullopt;
}

// Each pass does whatever has fallen due, then reads once. The loop stops when the terminal
// closes, even if a resize, typing or a signal was still to come.
RunResult TerminalSession::wait() {
  const Terminal terminal = options_.terminal.value_or(Terminal{});
  bool resize_due = terminal.resize_columns != 0;
  bool typing_due = !terminal.typed.empty();
  std::size_t next_signal = 0;
  const std::vector<TimedSignal>& signals = options_.signals;
  for (;;) {
    const double now_ms = seconds() * 1000;
    if (resize_due && now_ms >= terminal.resize_after_ms) {
      pty_.resize(terminal.resize_columns);
      resize_due = false;
    }
    // Signals go out in list order, and several that are due go out in the same pass. One with an
    // earlier time placed behind a later one waits for it.
    while (next_signal < signals.size() && now_ms >= signals[next_signal].after_ms) {
      ::kill(pid_, signals[next_signal].signal_number);
      ++next_signal;
    }
    if (typing_due && now_ms >= terminal.type_after_ms) {
      // The terminal echoes the keys and turns Ctrl-C into SIGINT.
      typing_due = false;
      (void)type(terminal.typed);
    }
    // While something is scheduled, reads give up after 10 ms to look at the clock, so a resize
    // set for 300 ms comes at about 300 to 310 ms. With nothing scheduled, a read may block until
    // output arrives.
    const bool timed = resize_due || typing_due || next_signal < signals.size();
    if (!read_some(timed ? 10 : -1)) {
      break;
    }
  }
  RunResult result;
  collect(pid_, result);
  pid_ = -1;
  result.out = screen_;
  result.pieces = pieces_;
  return result;
}

}  // namespace huskal::testing
