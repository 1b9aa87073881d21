// A pseudo-terminal for tests, and a program run on one while the test reads and types.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/run.hpp"

namespace huskal::testing {

// A new pseudo-terminal: the controller end a test reads and types on, and
// the terminal end a program sees. Neither becomes the test's own
// controlling terminal.
class Pty {
 public:
  // 0 columns leave the size unset, as a terminal that never told it.
  explicit Pty(unsigned short columns = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int controller() const { return controller_; }
  int terminal() const { return terminal_; }
  // Closes the terminal end once a child holds it, so the controller reads EIO after the child.
  void close_terminal();
  // The kernel sends SIGWINCH to the program on the terminal.
  void resize(unsigned short columns) const;

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

// A program started as run() starts it, on a pseudo-terminal of
// `options.terminal` (of unset size when none is given), with standard input
// from the terminal unless the options name another. The destructor kills it
// if the test has not waited for it.
class TerminalSession {
 public:
  explicit TerminalSession(const RunOptions& options);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  pid_t pid() const { return pid_; }
  int controller() const { return pty_.controller(); }
  // Everything the terminal has shown so far.
  const std::string& screen() const { return screen_; }
  // Types `keys`; false when not all of them were taken.
  bool type(std::string_view keys) const;
  // Reads what the program shows until `text` has appeared, or for `limit`.
  bool wait_for(std::string_view text, std::chrono::milliseconds limit);
  // Its end, if it ends within `limit`; what it shows meanwhile is read.
  std::optional<RunResult> end_within(std::chrono::milliseconds limit);
  // Reads until the program has closed the terminal, resizing it and
  // sending the options' signals on time, then collects it.
  RunResult wait();

 private:
  // Reads once, waiting at most `timeout_ms` (-1: until something comes);
  // false once the terminal is closed.
  bool read_some(int timeout_ms);
  double seconds() const;

  const RunOptions& options_;
  Pty pty_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
  bool closed_ = false;
  std::string screen_;
  std::vector<TerminalPiece> pieces_;
};

}  // namespace huskal::testing
