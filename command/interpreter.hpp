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

// What the interpreter's standard streams were at its start.
struct StartingStreams {
  // Standard output was closed (and is /dev/null now): what the
  // interpreter writes there itself would be lost.
  bool output_closed = false;
};

// Runs one command line on the process's own standard streams. Its own
// messages are single lines on standard error. What an internal command
// writes on standard output is checked to the close: output that cannot be
// delivered is a write error.
[[nodiscard]] LineEnd run_command_line(std::string_view line, const StartingStreams& streams = {});

}  // namespace huskal::command
