// External commands: the lookup on PATH and the run of the program found.
#include "command/external.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/system.hpp"

namespace huskal::command {
namespace {

// Finds a typed command among the directories of a PATH-style list and runs it to its end.
// find_on_path gives the full path of the first regular, executable file, and run_external takes
// such a path, spawns it with the arguments and waits. A lookup that finds nothing is an empty
// optional, while a failed start or wait is an Error.
bool is_executable_file(const std::string& path) {
  const auto st = sys::stat(path.c_str());
  return st && S_ISREG(st->st_mode) && sys::faccessat(AT_FDCWD, path.c_str(), X_OK, 0);
}

// Changes A to Z only, whatever the locale; other bytes stay as they are.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

std::optional<std::string> search(const std::string& name, std::string_view path_list) {
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string_view::npos) {
      end = path_list.size();
    }
    const std::string_view directory = path_list.substr(start, end - start);
    start = end + 1;
    // Empty and relative entries are passed over, so the current directory is never searched
    // through them.
    if (!directory.starts_with('/')) {
      continue;
    }
    std::string candidate(directory);
    if (!candidate.ends_with('/')) {
      candidate += '/';
    }
    candidate += name;
    if (is_executable_file(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view word, std::string_view path_list) {
  // A word with a slash would name a file outside the listed directories once joined to one.
  if (word.empty() || word == "." || word == ".." || word.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  // The spelling as typed is tried in all directories before lower case is tried in any, so "LS"
  // in the last directory wins over "ls" in the first.
  if (auto found = search(std::string(word), path_list)) {
    return found;
  }
  const std::string lower = lower_ascii(word);
  if (lower != word) {
    return search(lower, path_list);
  }
  return std::nullopt;
}

std::expected<ExternalEnd, Error> run_external(const std::string& program,
                                               std::span<const std::string> arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  // The program sees its bare file name as argv[0]. Without a slash, rfind gives npos, and npos +
  // 1 wraps to 0, which keeps the whole name.
  argv.push_back(program.substr(program.rfind('/') + 1));
  argv.insert(argv.end(), arguments.begin(), arguments.end());

  // Set before the spawn, so that an interrupt key ends the program but not the interpreter
  // waiting for it.
  const sys::ScopedSignal ignore_interrupt(SIGINT, sys::Disposition::ignore);
  const sys::ScopedSignal ignore_quit(SIGQUIT, sys::Disposition::ignore);
  // The interrupt keys, and SIGXFSZ, which the interpreter ignores for its
  // own writes, are at their defaults in the program.
  constexpr int child_defaults[] = {SIGINT, SIGQUIT, SIGXFSZ};
  const auto end = sys::spawn_and_wait(
      {.path = program.c_str(), .arguments = argv, .default_signals = child_defaults});
  if (!end) {
    // A failure at this stage comes after the program was started, so it must not be reported as a
    // bad command.
    if (end.error().stage == sys::SpawnStage::wait) {
      return std::unexpected(Error{Fault::lost_command_end});
    }
    const int error = end.error().error.number;
    return std::unexpected(Error{error == ENOMEM || error == EAGAIN ? Fault::insufficient_memory
                                                                    : Fault::bad_command});
  }
  return ExternalEnd{.status = end->shell_status(), .passed_on_signal = end->forwarded_signal};
}

}  // namespace huskal::command
