// Carrying out one command line: redirections, the internal commands, external programs.
#pragma once

#include <string_view>

namespace huskal::command {

// How a command line ended: the exit status to end with, or, when the
// interpreter received SIGTERM or SIGHUP while it waited for a program (and
// passed it on), that signal, to end as it says.
struct LineEnd {
  int status = 0;
  int signal = 0;
};

// Runs one command line on the process's own standard streams. Its own
// messages are single lines on standard error.
[[nodiscard]] LineEnd run_command_line(std::string_view line);

}  // namespace huskal::command
