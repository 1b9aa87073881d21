// What run() and a terminal session share: a child set up from the run options, then started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/run.hpp"

namespace huskal::testing {

// Everything the child needs, made before the fork so that the child only
// calls what is safe between fork and exec.
class ChildPlan {
 public:
  // `terminal`: the child's controlling terminal, and its standard input
  // unless the options name another; -1 for none.
  ChildPlan(const RunOptions& options, int terminal);
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;
  ~ChildPlan();

  // Standard descriptors for the child: -1 keeps the one it inherits.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  bool close_stdout = false;

  // Forks; the child sets itself up and runs the program. The parent gets
  // the child's process id.
  pid_t fork_and_exec() const;

 private:
  const RunOptions& options_;
  int controlling_terminal_ = -1;
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> argv_;
  std::vector<char*> env_;
  int own_stdin_fd_ = -1;  // opened here, closed with the plan
};

// Waits for `pid`, retrying on EINTR, and fills the result's exit code and signal.
void collect(pid_t pid, RunResult& result);

}  // namespace huskal::testing
