// Running a built program in a temporary directory with a fixed environment, for end-to-end tests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  std::string out;     // standard output
  std::string err;     // standard error
};

struct ProcessOptions {
  std::vector<std::string> argv = {};
  std::vector<std::string> env = {};  // the whole environment
  std::string cwd = {};
  // Standard output to this file instead of the captured pipe.
  std::optional<std::string> stdout_file = {};
  // Standard input from this file (else /dev/null).
  std::optional<std::string> stdin_file = {};
  // Standard output closed, or a pipe whose reader has already gone.
  enum class Output { captured, closed, broken_pipe } output = Output::captured;
  // Start it as the leader of a process group of its own.
  bool own_process_group = false;
  // Called with its process id once it runs, before its output is read.
  std::function<void(int pid)> while_running = {};
};

ProcessResult run_process(const ProcessOptions& options);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, int mode = 0644);
bool exists(const std::string& path);

}  // namespace huskal::testing
