// Parsing of one DOS-style command line: command word, arguments, redirections, DIR's parameters.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/error.hpp"
#include "command/listing.hpp"

namespace huskal::command {

enum class OutputMode { replace, append };

// A command line with its redirections taken out.
struct ParsedLine {
  std::string word;  // the command word as given; empty for a line of separators only
  std::string tail;  // everything after the command word, redirections removed
  std::optional<std::string> input_file;   // after <
  std::optional<std::string> output_file;  // after > or >>
  OutputMode output_mode = OutputMode::replace;
  bool operator==(const ParsedLine&) const = default;
};

// Splits a line by DOS rules. A redirection may stand anywhere, with or
// without blanks around it; its file name runs to the next blank, tab or
// redirection character. A later redirection of the same kind replaces an
// earlier one. There is no quoting: every <, > and | is an operator, and a |
// is the error Fault::pipe.
[[nodiscard]] std::expected<ParsedLine, Error> parse_command_line(std::string_view line);

// The arguments of an external command: the tail split at blanks and tabs.
[[nodiscard]] std::vector<std::string> split_arguments(std::string_view tail);

struct DirArguments {
  std::string path;  // [path][pattern] as given, empty for the current directory
  DirLayout layout = DirLayout::full;
  bool operator==(const DirArguments&) const = default;
};

// DIR's parameters: at most one path, and its switches (/B), each any
// number of times.
[[nodiscard]] std::expected<DirArguments, Error> parse_dir_arguments(std::string_view tail);

}  // namespace huskal::command
