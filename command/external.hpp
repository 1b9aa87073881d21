// External commands: the lookup on PATH and the run of the program found.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace huskal::command {

// The program that `word` names: searched on every absolute directory of
// `path_list` (a colon-separated PATH), first by the name as given and then
// in lower case. Empty and relative entries are skipped, so the current
// directory is never searched. Only an executable regular file is taken.
std::optional<std::string> find_on_path(std::string_view word, std::string_view path_list);

// Starts the program with the arguments (argv[0] is the program's file name)
// and the interpreter's environment, SIGINT and SIGQUIT at their defaults in
// it, and waits for it. While it runs the interpreter ignores those signals,
// so a Ctrl-C stops the program and the interpreter still reports its end.
// The result is its exit status, 128 plus the signal number when a signal
// ended it; the error is the one-line message when it could not be started.
std::expected<int, std::string> run_program(const std::string& program,
                                            const std::vector<std::string>& arguments);

}  // namespace huskal::command
