// Running a built program in a temporary directory with a fixed environment, for end-to-end tests.
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace huskal::testing {

namespace {

// Starts a program, gathers what it writes and reports how it ended, next to small file helpers
// for tests. run_process lays out pipes and file actions, spawns, gives up its own write ends,
// calls the hook, then drains and only then waits. Waiting first could hang, as a program blocked
// on a full pipe never exits.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// Polls both pipes together, so that a program filling one while the other stays silent is not
// blocked. Returns once both have ended, or when poll itself fails.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores a negative descriptor, so an ended pipe is not reported again. An
        // interrupted read keeps its slot for the next round.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ProcessResult run_process(const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 1 and
  // 2 lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.stdin_file.value_or("/dev/null").c_str(),
                                   O_RDONLY, 0);
  int broken[2] = {-1, -1};
  if (options.output == ProcessOptions::Output::closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (options.output == ProcessOptions::Output::broken_pipe) {
    if (pipe2(broken, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_adddup2(&actions, broken[1], 1);
    // With the only read end closed before the spawn, the program's first write already finds no
    // reader.
    close(broken[0]);
  } else if (options.stdout_file) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Actions run in the order added, so relative stdin and stdout paths are resolved before this
  // change of directory, but a relative argv[0] after it.
  posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = options.env;
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes,
                                  pointers(argv).data(), pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (broken[1] >= 0) {
    close(broken[1]);
  }
  // While a write end stays open here, drain never sees end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (options.while_running) {
    // Nothing reads the pipes during the hook, so it must not wait for a program that may fill
    // one.
    options.while_running(pid);
  }
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// A file that cannot be opened reads as empty, so use exists to tell the two apart.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::string& path, const std::string& bytes, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Set after the stream has closed, so the bytes are written even for mode 0444, and the umask
  // has no say.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link exists.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace huskal::testing
