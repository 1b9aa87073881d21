// Carrying out one command line: redirections, the internal commands, external programs.
#include "command/interpreter.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "command/command_line.hpp"
#include "command/directory.hpp"
#include "command/external.hpp"
#include "command/listing.hpp"
#include "command/output.hpp"
#include "command/redirect.hpp"
#include "dosnames/dosnames.hpp"
#include "platform/system.hpp"

namespace huskal::command {
namespace {

constexpr int failure = 1;

int fail(const Error& error) {
  write_message(message(error));
  return failure;
}

// The directory that DIR lists and the pattern it lists it with. A path that
// names a directory lists all of it; otherwise its last part is the pattern,
// and a pattern without an extension stands for any extension.
struct DirTarget {
  std::string directory;
  std::string pattern;
};

std::expected<DirTarget, Error> dir_target(std::string_view dos_path) {
  const std::string path = to_posix_path(dos_path);
  if (path.empty()) {
    return DirTarget{".", "*.*"};
  }
  if (auto directory = resolve_directory(path)) {
    return DirTarget{*directory, "*.*"};
  }

  const std::size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  if (pattern.empty()) {
    pattern = "*.*";
  }
  if (pattern.find('.') == std::string::npos) {
    pattern += ".*";
  }
  auto directory = resolve_directory(parent);
  if (!directory) {
    return std::unexpected(directory.error());
  }
  return DirTarget{*directory, pattern};
}

int run_dir(std::string_view tail) {
  const auto arguments = parse_dir_arguments(tail);
  if (!arguments) {
    return fail(arguments.error());
  }
  const auto target = dir_target(arguments->path);
  if (!target) {
    return fail(target.error());
  }
  const auto directory = read_directory(target->directory);
  if (!directory) {
    return fail(directory.error());
  }

  DescriptorSink out(STDOUT_FILENO);
  const bool found =
      format_listing(*directory, {.pattern = target->pattern, .layout = arguments->layout}, out);
  // Nothing is written on standard output after the listing.
  const bool written = out.finish();
  if (!close_standard_output() || !written) {
    return fail({Fault::write_error});
  }
  return found ? 0 : failure;
}

struct InternalCommand {
  std::string_view name;
  int (*run)(std::string_view tail);
};

constexpr InternalCommand internal_commands[] = {
    {"DIR", run_dir},
};

LineEnd external_command(const ParsedLine& line) {
  const char* path_list = std::getenv("PATH");
  const auto program = find_on_path(line.word, path_list != nullptr ? path_list : "");
  if (!program) {
    return {fail({Fault::bad_command})};
  }
  const auto end = run_external(*program, split_arguments(line.tail));
  if (!end) {
    return {fail(end.error())};
  }
  return {end->status, end->passed_on_signal};
}

bool put_in_place(Redirection& redirection, int target_fd) {
  if (redirection.fd() < 0) {
    return true;
  }
  // Started with the stream closed, the open may already have given its number.
  if (redirection.fd() == target_fd) {
    redirection.release();
    return true;
  }
  return sys::dup2(redirection.fd(), target_fd).has_value();
}

}  // namespace

LineEnd run_command_line(std::string_view text, const StartingStreams& streams) {
  const auto line = parse_command_line(text);
  if (!line) {
    return {fail(line.error())};
  }

  // Input first, so that a missing input file leaves the output untouched.
  Redirection input;
  Redirection output;
  if (line->input_file) {
    auto opened = open_redirected_input(*line->input_file);
    if (!opened) {
      return {fail(opened.error())};
    }
    input = std::move(*opened);
  }
  if (line->output_file) {
    auto opened = open_redirected_output(*line->output_file, line->output_mode);
    if (!opened) {
      return {fail(opened.error())};
    }
    output = std::move(*opened);
  }
  // CON leaves standard output as it is.
  const bool output_redirected = output.fd() >= 0;
  if (!put_in_place(input, STDIN_FILENO) || !put_in_place(output, STDOUT_FILENO)) {
    return {fail({Fault::cannot_redirect})};
  }

  if (line->word.empty()) {
    if (split_arguments(line->tail).empty()) {
      return {0};
    }
    return {fail({Fault::bad_command})};
  }
  const std::string word = dosnames::to_upper(line->word);
  for (const InternalCommand& command : internal_commands) {
    if (word == command.name) {
      // Into the /dev/null that stands in for a closed standard output,
      // whatever the command wrote would be lost.
      if (streams.output_closed && !output_redirected) {
        return {fail({Fault::write_error})};
      }
      return {command.run(line->tail)};
    }
  }
  return external_command(*line);
}

}  // namespace huskal::command
