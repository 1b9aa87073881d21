// Test helpers: fresh temporary directories, files, and runs of programs.
#include "tests/player/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace huskal::testing {

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_file_head(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::vector<std::int16_t> read_s16(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

SoundFile read_sound_file(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  SoundFile sound;
  if (file == nullptr) {
    return sound;
  }
  sound.rate_hz = info.samplerate;
  sound.channels = info.channels;
  sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, sound.samples.data(), info.frames);
  sf_close(file);
  return sound;
}

namespace {

// The argument and environment arrays for execvp, kept alive together.
struct Environment {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> env;
  Environment(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    const auto overridden = [&](const std::string& prefix) {
      return std::any_of(extra.begin(), extra.end(),
                         [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    for (const char* name : {"PATH", "HOME"}) {
      const std::string prefix = std::string(name) + "=";
      if (const char* value = std::getenv(name); value != nullptr && !overridden(prefix)) {
        strings.push_back(prefix + value);
      }
    }
    if (!overridden("LC_ALL=")) {
      strings.emplace_back("LC_ALL=C");
    }
    strings.insert(strings.end(), extra.begin(), extra.end());
    for (std::string& e : strings) {
      env.push_back(e.data());
    }
    env.push_back(nullptr);
    args_ = args;
    for (std::string& a : args_) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
  }

 private:
  std::vector<std::string> args_;
};

RunResult run_with(const std::vector<std::string>& argv, const std::string& directory,
                   const std::vector<std::string>& extra, const std::vector<TimedSignal>& signals) {
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  StartedProgram program(argv, directory, extra, null_fd);
  ::close(null_fd);
  const auto start = std::chrono::steady_clock::now();
  for (const TimedSignal& signal : signals) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(signal.after_ms));
    program.signal(signal.signal_number);
  }
  return program.wait();
}

}  // namespace

StartedProgram::StartedProgram(const std::vector<std::string>& argv, const std::string& directory,
                               const std::vector<std::string>& extra, int input_fd) {
  const std::string out_path = capture_ / "out";
  const std::string err_path = capture_ / "err";
  Environment environment(argv, extra);
  auto& c_argv = environment.argv;
  auto& c_env = environment.env;

  pid_ = fork();
  if (pid_ == 0) {
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || input_fd < 0 || chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    dup2(input_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    environ = c_env.data();
    execvp(c_argv[0], c_argv.data());
    _exit(127);
  }
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    (void)wait();
  }
}

void StartedProgram::signal(int signal_number) const {
  kill(pid_, signal_number);
}

RunResult StartedProgram::wait() {
  RunResult result;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.ending_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const auto out = read_file(capture_ / "out");
  const auto err = read_file(capture_ / "err");
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& extra) {
  return run_with(argv, directory, extra, {});
}

RunResult run_shell(const std::string& command, const std::string& vplay,
                    const std::string& directory, const std::vector<std::string>& extra) {
  std::string line;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const bool word = command[i] == 'V' && (i == 0 || command[i - 1] == ' ') &&
                      (i + 1 == command.size() || command[i + 1] == ' ');
    line += word ? vplay : std::string(1, command[i]);
  }
  return run_program({"/bin/bash", "-c", line}, directory, extra);
}

RunResult run_on_terminal(const std::vector<std::string>& argv, const std::string& directory,
                          const std::vector<std::string>& extra) {
  return watch_on_terminal(argv, directory, extra, {}).result;
}

TerminalRun watch_on_terminal(const std::vector<std::string>& argv, const std::string& directory,
                              const std::vector<std::string>& extra,
                              const TerminalOptions& options) {
  Environment environment(argv, extra);
  int terminal = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = options.columns;
  const auto start = std::chrono::steady_clock::now();
  const auto since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(directory.c_str()) != 0) {
      _exit(126);
    }
    environ = environment.env.data();
    execvp(environment.argv[0], environment.argv.data());
    _exit(127);
  }
  TerminalRun run;
  bool resize_due = options.resize_columns != 0;
  bool typing_due = !options.typed.empty();
  char buffer[4096];
  for (;;) {
    if (resize_due && since_start() * 1000 >= options.resize_after_ms) {
      // The kernel sends SIGWINCH to the program on the terminal.
      size.ws_col = options.resize_columns;
      ioctl(terminal, TIOCSWINSZ, &size);
      resize_due = false;
    }
    if (typing_due && since_start() * 1000 >= options.type_after_ms) {
      // The terminal echoes the keys and turns Ctrl-C into SIGINT.
      (void)!write(terminal, options.typed.data(), options.typed.size());
      typing_due = false;
    }
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, resize_due || typing_due ? 10 : -1) == 0) {
      continue;
    }
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.pieces.push_back({since_start(), std::string(buffer, static_cast<std::size_t>(got))});
      run.result.out += run.pieces.back().bytes;
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the child has closed the terminal
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  close(terminal);
  run.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

RunResult run_program_interrupted(const std::vector<std::string>& argv,
                                  const std::string& directory,
                                  const std::vector<std::string>& extra, int delay_ms) {
  return run_with(argv, directory, extra, {{delay_ms, SIGINT}});
}

RunResult run_program_signalled(const std::vector<std::string>& argv, const std::string& directory,
                                const std::vector<std::string>& extra,
                                const std::vector<TimedSignal>& signals) {
  return run_with(argv, directory, extra, signals);
}

}  // namespace huskal::testing
