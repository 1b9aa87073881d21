// Carrying out one command line: redirections, the internal commands, external programs.
#pragma once

#include <string_view>

namespace huskal::command {

// Runs one command line on the process's own standard streams and returns
// the exit status. Its own messages are single lines on standard error.
int run_command_line(std::string_view line);

}  // namespace huskal::command
