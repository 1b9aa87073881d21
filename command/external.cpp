// External commands: the lookup on PATH and the run of the program found.
#include "command/external.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace huskal::command {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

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

// Ignores SIGINT and SIGQUIT for as long as it lives.
class IgnoreBreak {
 public:
  IgnoreBreak() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreBreak() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreBreak(const IgnoreBreak&) = delete;
  IgnoreBreak& operator=(const IgnoreBreak&) = delete;

 private:
  struct sigaction old_int_{};
  struct sigaction old_quit_{};
};

}  // namespace

std::optional<std::string> find_on_path(std::string_view word, std::string_view path_list) {
  if (word.empty() || word == "." || word == ".." || word.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  if (auto found = search(std::string(word), path_list)) {
    return found;
  }
  const std::string lower = lower_ascii(word);
  if (lower != word) {
    return search(lower, path_list);
  }
  return std::nullopt;
}

std::expected<int, std::string> run_program(const std::string& program,
                                            const std::vector<std::string>& arguments) {
  std::string name = program.substr(program.rfind('/') + 1);
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &no_mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoreBreak ignore_break;
  pid_t child = 0;
  const int error =
      posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error == ENOMEM || error == EAGAIN) {
    return std::unexpected("Insufficient memory");
  }
  if (error != 0) {
    return std::unexpected("Bad command or file name");
  }

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::unexpected("Lost the command's end");
    }
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

}  // namespace huskal::command
