// Running a built program for a test: one set of options, one result, in a directory of the test's.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::testing {

// A signal sent `after_ms` from the program's start.
struct TimedSignal {
  int after_ms = 0;
  int signal_number = 0;
};

// A pseudo-terminal for standard input, output and error, `columns` wide and
// made `resize_columns` wide `resize_after_ms` after the start (0: never),
// with `typed` typed on it `type_after_ms` after the start (empty: nothing).
struct Terminal {
  unsigned short columns = 80;
  unsigned short resize_columns = 0;
  int resize_after_ms = 0;
  std::string typed = {};
  int type_after_ms = 0;
};

struct RunOptions {
  // argv[0] is a path, or a name looked up on the PATH of `env`.
  std::vector<std::string> argv = {};
  std::vector<std::string> env = {};  // the whole environment
  std::string cwd = ".";
  // Standard input from this file, else /dev/null (or the terminal).
  std::optional<std::string> stdin_file = {};
  // Standard input from this descriptor of the test's, which stays open.
  std::optional<int> stdin_fd = {};
  // Standard output and error are caught through pipes, or through files of
  // the run's own (which a program can seek in, and which never fill while
  // the test waits on something else).
  enum class Capture { pipes, files } capture = Capture::pipes;
  // Standard output into this file instead of being caught.
  std::optional<std::string> stdout_file = {};
  // Standard output closed, or a pipe whose reader has already gone.
  enum class Output { caught, closed, broken_pipe } output = Output::caught;
  // Descriptors closed just before the program starts.
  std::vector<int> closed = {};
  // SIGINT and SIGQUIT ignored from the start, as a parent that runs a child with the keys
  // ignored leaves them.
  bool ignore_break = false;
  // The leader of a process group of its own.
  bool own_process_group = false;
  // Run as this user and group (needs root).
  std::optional<uid_t> as_user = {};
  // A limit on its address space.
  std::optional<rlim_t> address_space_bytes = {};
  // Sent in their order while it runs; none once it has ended.
  std::vector<TimedSignal> signals = {};
  // On a pseudo-terminal instead of caught output; `out` holds what the terminal received.
  std::optional<Terminal> terminal = {};
  // Called with its process id once it runs, before its output is read.
  std::function<void(pid_t)> while_running = {};
};

// Output as a terminal received it, each piece with its time of arrival.
struct TerminalPiece {
  double seconds = 0;  // since the start
  std::string bytes;
};

struct RunResult {
  // As a shell gives it: 128 + the signal when a signal ended the program.
  int exit_code = -1;
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // standard output (on a terminal: everything shown)
  std::string err;
  std::vector<TerminalPiece> pieces;  // on a terminal: `out` as it arrived

  // Ended by itself, not by a signal.
  bool exited() const { return signal == 0; }
};

// Runs the program to its end. An exit code of 127 means it could not be
// started, 126 that its directory or files could not be set up.
RunResult run(const RunOptions& options);

// The environment tests give a program unless they need another: PATH and
// HOME from the test's own, LC_ALL=C, then `extra` ("NAME=value"), which may
// set any of the three to another value.
std::vector<std::string> test_environment(const std::vector<std::string>& extra = {});

// The test's own environment, whole.
std::vector<std::string> inherited_environment();

// Shorthand for run() of argv in `directory` with the test environment and
// `extra`, the output caught in files.
RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& extra = {});

// A program started as run() starts it (without a terminal), running while
// the test goes on; wait() collects it, and the destructor kills it if the
// test has not.
class StartedProgram {
 public:
  explicit StartedProgram(const RunOptions& options);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int signal_number) const;
  // Sends `signals` at their times from the start while it runs, reading
  // its output meanwhile, then waits for its end.
  RunResult wait(const std::vector<TimedSignal>& signals = {});

 private:
  // Whether it has ended, leaving it for collect() to reap.
  bool ended() const;

  TempDir capture_;
  std::chrono::steady_clock::time_point started_;
  int out_fd_ = -1;  // the reading ends, with Capture::pipes
  int err_fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace huskal::testing
