// External commands: the lookup on PATH and the run of the program found.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/error.hpp"

namespace huskal::command {

// The program that `word` names: searched on every absolute directory of
// `path_list` (a colon-separated PATH), first by the name as given and then
// in lower case. Empty and relative entries are skipped, so the current
// directory is never searched. Only an executable regular file is taken.
[[nodiscard]] std::optional<std::string> find_on_path(std::string_view word,
                                                      std::string_view path_list);

// How an external program ended: its exit status (128 plus the signal
// number when a signal ended it), and the termination signal (SIGTERM or
// SIGHUP) that the interpreter received and passed on to it while it waited,
// or 0. After such a signal the interpreter is to end as the signal says.
struct ExternalEnd {
  int status = 0;
  int passed_on_signal = 0;
};

// Starts the program with the arguments (argv[0] is the program's file name)
// and the interpreter's environment, SIGINT and SIGQUIT at their defaults in
// it, and waits for it. While it runs the interpreter ignores those two, so a
// Ctrl-C stops the program and the interpreter still reports its end.
[[nodiscard]] std::expected<ExternalEnd, Error> run_external(
    const std::string& program, std::span<const std::string> arguments);

}  // namespace huskal::command
