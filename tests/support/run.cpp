// Running a built program for a test: one set of options, one result, in a directory of the test's.
#include "support/run.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/child.hpp"
#include "support/files.hpp"
#include "support/terminal.hpp"

namespace huskal::testing {

namespace {

// Launches a program in a child process, feeds it its input, gathers its output and turns its end
// into an exit code or signal. run() picks a terminal session or a StartedProgram; both prepare a
// ChildPlan in the parent, fork through it and reap with collect(). Descriptors are opened
// close-on-exec, so the program sees just those duplicated onto 0, 1 and 2 or passed in by the
// test. A StartedProgram moves from construction to one wait(), and pid_ going back to -1 marks
// the child as reaped.
int open_or_throw(const std::string& path, int flags, mode_t mode = 0600) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path);
  }
  return fd;
}

void close_if_open(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

// Everything that allocates or can throw happens here, before the fork. The pointer arrays refer
// to characters inside argv_text_ and env_text_, so neither vector may change once they are
// filled.
ChildPlan::ChildPlan(const RunOptions& options, int terminal)
    : options_(options), controlling_terminal_(terminal) {
  if (options.argv.empty()) {
    throw std::invalid_argument("no program to run");
  }
  argv_text_ = options.argv;
  env_text_ = options.env;
  for (std::string& a : argv_text_) {
    argv_.push_back(a.data());
  }
  argv_.push_back(nullptr);
  for (std::string& e : env_text_) {
    env_.push_back(e.data());
  }
  env_.push_back(nullptr);
  // A descriptor of the test's wins over a file, and a file over the default. own_stdin_fd_ is set
  // just for what is opened here, so the destructor leaves the test's descriptor open.
  if (options.stdin_fd) {
    stdin_fd = *options.stdin_fd;
  } else if (options.stdin_file) {
    own_stdin_fd_ = stdin_fd = open_or_throw(*options.stdin_file, O_RDONLY);
  } else if (terminal < 0) {
    own_stdin_fd_ = stdin_fd = open_or_throw("/dev/null", O_RDONLY);
  }
}

ChildPlan::~ChildPlan() {
  close_if_open(own_stdin_fd_);
}

// Returns in the parent only; the child either becomes the program or leaves with 126 or 127. It
// uses _exit, so the test's exit handlers and buffered output are not run twice.
pid_t ChildPlan::fork_and_exec() const {
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pid < 0) {
      throw std::runtime_error("fork failed");
    }
    return pid;
  }
  // The child: only async-signal-safe calls from here on.
  if (controlling_terminal_ >= 0) {
    // A process must lead a session before it can take a controlling terminal, hence setsid first.
    if (::setsid() < 0 || ::ioctl(controlling_terminal_, TIOCSCTTY, 0) != 0) {
      ::_exit(126);
    }
    // The terminal goes on all three descriptors first, so that a standard input named in the
    // options can still replace descriptor 0 below.
    for (int fd = 0; fd <= 2; ++fd) {
      ::dup2(controlling_terminal_, fd);
    }
  }
  // A relative argv[0] is resolved after this, from cwd, whereas stdin_file was opened in the
  // parent, from the test's own directory.
  if (::chdir(options_.cwd.c_str()) != 0) {
    ::_exit(126);
  }
  const int wanted[3] = {stdin_fd, stdout_fd, stderr_fd};
  for (int fd = 0; fd <= 2; ++fd) {
    if (wanted[fd] >= 0 && ::dup2(wanted[fd], fd) < 0) {
      ::_exit(126);
    }
  }
  if (close_stdout) {
    ::close(STDOUT_FILENO);
  }
  if (options_.ignore_break) {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
  }
  if (options_.own_process_group && ::setpgid(0, 0) != 0) {
    ::_exit(126);
  }
  // The user goes last: once setuid has given up root, the groups could no longer be changed.
  if (options_.as_user && (::setgroups(0, nullptr) != 0 || ::setgid(*options_.as_user) != 0 ||
                           ::setuid(*options_.as_user) != 0)) {
    ::_exit(126);
  }
  for (const int fd : options_.closed) {
    ::close(fd);
  }
  // Soft and hard limit are equal, so an unprivileged program cannot raise it again. The limit
  // survives the exec.
  if (options_.address_space_bytes) {
    const rlimit limit{*options_.address_space_bytes, *options_.address_space_bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(126);
    }
  }
  // execvp looks argv[0] up on the PATH of the environment it runs with.
  environ = const_cast<char**>(env_.data());
  ::execvp(argv_[0], const_cast<char**>(argv_.data()));
  ::_exit(127);
}

// Blocks until the child ends and reaps it, so it works once per pid. A program that returns 3
// gives exit_code 3 and signal 0; one killed by SIGKILL (9) gives 137 and 9.
void collect(pid_t pid, RunResult& result) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error("lost the child " + std::to_string(pid));
    }
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Opens the capture ends, decides where standard output really goes, then forks. When output goes
// elsewhere, the capture pipe or file is still made but stays empty, so result.out is empty too.
StartedProgram::StartedProgram(const RunOptions& options) {
  ChildPlan plan(options, -1);
  int out_write = -1;
  int err_write = -1;
  if (options.capture == RunOptions::Capture::pipes) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    out_fd_ = out_pipe[0];
    out_write = out_pipe[1];
    err_fd_ = err_pipe[0];
    err_write = err_pipe[1];
  } else {
    out_write = open_or_throw(capture_ / "out", O_WRONLY | O_CREAT | O_TRUNC);
    err_write = open_or_throw(capture_ / "err", O_WRONLY | O_CREAT | O_TRUNC);
  }
  int other_out = -1;
  if (options.output == RunOptions::Output::closed) {
    plan.close_stdout = true;
  } else if (options.output == RunOptions::Output::broken_pipe) {
    // With the reading end closed before the fork, the program's first write to standard output
    // raises SIGPIPE, or fails with EPIPE if that signal is ignored.
    int broken[2];
    if (::pipe2(broken, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    ::close(broken[0]);
    other_out = plan.stdout_fd = broken[1];
  } else if (options.stdout_file) {
    other_out = plan.stdout_fd =
        open_or_throw(*options.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    plan.stdout_fd = out_write;
  }
  plan.stderr_fd = err_write;
  started_ = std::chrono::steady_clock::now();
  pid_ = plan.fork_and_exec();
  // The parent must drop its copies of the writing ends, or wait() would never see the end of the
  // pipes.
  close_if_open(out_write);
  close_if_open(err_write);
  close_if_open(other_out);
}

StartedProgram::~StartedProgram() {
  // The guard matters: kill() with -1 would signal every process the test has permission to reach.
  // Collecting after the kill leaves no zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    RunResult ignored;
    collect(pid_, ignored);
  }
  close_if_open(out_fd_);
  close_if_open(err_fd_);
}

void StartedProgram::signal(int signal_number) const {
  ::kill(pid_, signal_number);
}

// WNOWAIT leaves the child unreaped, so its pid cannot be reused before collect(). With WNOHANG,
// waitid also succeeds when nothing has ended, and then si_pid stays 0.
bool StartedProgram::ended() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

// Loops until both pipes are at their end and no signal is pending. With file capture there are no
// pipes, so without signals it goes straight to collect().
RunResult StartedProgram::wait(const std::vector<TimedSignal>& signals) {
  RunResult result;
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = (out_fd_ >= 0 ? 1 : 0) + (err_fd_ >= 0 ? 1 : 0);
  std::size_t next = 0;
  while (open_count > 0 || next < signals.size()) {
    int timeout_ms = -1;
    if (next < signals.size()) {
      if (ended()) {
        next = signals.size();  // a program that has ended gets no more signals
        continue;
      }
      const auto due = started_ + std::chrono::milliseconds(signals[next].after_ms);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          due - std::chrono::steady_clock::now());
      // Whole milliseconds are compared, so a signal with 0.6 ms left counts as due and is sent
      // now.
      if (left.count() <= 0) {
        signal(signals[next].signal_number);
        ++next;
        continue;
      }
      // Looked at again every few milliseconds, for its end.
      timeout_ms = static_cast<int>(std::min<long long>(left.count(), 2));
    }
    // No pipe is left to poll, but signals are still due: sleep in steps of at most 2 ms instead.
    if (open_count == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      continue;
    }
    if (::poll(fds, 2, timeout_ms) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll() skips negative descriptors, so -1 retires this entry. The descriptor itself stays
        // in out_fd_ or err_fd_ and is closed at the end.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  collect(pid_, result);
  pid_ = -1;
  // No reading end means file capture. The files are read after collect(), when the program has
  // finished writing, and before the closes below set both descriptors to -1.
  if (out_fd_ < 0) {
    result.out = read_file(capture_ / "out");
    result.err = read_file(capture_ / "err");
  }
  close_if_open(out_fd_);
  close_if_open(err_fd_);
  return result;
}

RunResult run(const RunOptions& options) {
  if (options.terminal) {
    TerminalSession session(options);
    if (options.while_running) {
      options.while_running(session.pid());
    }
    return session.wait();
  }
  StartedProgram program(options);
  if (options.while_running) {
    options.while_running(program.pid());
  }
  return program.wait(options.signals);
}

std::vector<std::string> test_environment(const std::vector<std::string>& extra) {
  // The prefix includes the equals sign, so "PATHS=x" does not count as an override of PATH.
  const auto overridden = [&](const std::string& prefix) {
    return std::any_of(extra.begin(), extra.end(),
                       [&](const std::string& e) { return e.starts_with(prefix); });
  };
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME"}) {
    const std::string prefix = std::string(name) + "=";
    if (const char* value = std::getenv(name); value != nullptr && !overridden(prefix)) {
      env.push_back(prefix + value);
    }
  }
  if (!overridden("LC_ALL=")) {
    env.emplace_back("LC_ALL=C");
  }
  // With extra {"HOME=/x"}, the result is PATH from the test, LC_ALL=C, then HOME=/x; no default
  // appears beside its override.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& extra) {
  return run({.argv = argv,
              .env = test_environment(extra),
              .cwd = directory,
              .capture = RunOptions::Capture::files});
}

}  // namespace huskal::testing
