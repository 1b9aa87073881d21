// huskal on a pseudo-terminal: the report, the key prompt, and the terminal left as it was.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "process.hpp"

namespace huskal::testing {
namespace {

using namespace std::chrono_literals;

// Writes no listing, so the open fails; sleeps first, so that keys can be
// typed before the failure.
constexpr const char* failing_interpreter = "#!/bin/sh\nsleep 0.3\nexit 0\n";

class OnTerminal : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir side;
  int master = -1;
  pid_t pid = -1;
  std::string screen;

  void start(bool stdin_from_null = false) {
    write_file(side / "interp", failing_interpreter, 0755);
    const std::string comspec = "COMSPEC=" + (side / "interp");
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) {
        _exit(120);
      }
      if (stdin_from_null) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
      }
      char* argv[] = {const_cast<char*>(HUSKAL_BIN), nullptr};
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>(comspec.c_str()),
                      nullptr};
      execve(HUSKAL_BIN, argv, envp);
      _exit(121);
    }
  }

  // Reads what the program shows until `text` has appeared or time is up.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (screen.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        return false;
      }
      screen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  // Waits until the program has put the terminal into its key-reading mode,
  // and a moment more for it to discard what was typed before.
  bool wait_for_key_mode() {
    for (int tries = 0; tries < 500; ++tries) {
      termios now{};
      if (tcgetattr(master, &now) == 0 && (now.c_lflag & ICANON) == 0) {
        std::this_thread::sleep_for(100ms);
        return true;
      }
      wait_for("\x01", 10ms);
    }
    return false;
  }

  // The exit code once it has ended; -1 if it is still running at the limit.
  int exit_code_within(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      wait_for("\x01", 20ms);  // keep reading what it shows meanwhile
    }
    return -1;
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) {
      close(master);
    }
  }
};

TEST_F(OnTerminal, FailureShowsThePromptAndOneKeyEndsTheRun) {
  start();
  termios before{};
  ASSERT_EQ(tcgetattr(master, &before), 0);
  // Typed while the interpreter runs: these must not answer the prompt.
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(write(master, "ab", 2), 2);

  ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen;
  ASSERT_TRUE(wait_for_key_mode());
  EXPECT_NE(screen.find("\r\nFile not found in line No line number in module HUSKAL   at address "),
            std::string::npos)
      << screen;
  EXPECT_EQ(exit_code_within(300ms), -1) << "keys typed before the failure answered the prompt";

  // An arrow key sends three bytes; all of them belong to the one key.
  ASSERT_EQ(write(master, "\x1b[A", 3), 3);
  EXPECT_EQ(exit_code_within(5000ms), 255);

  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(OnTerminal, CtrlCIsAKeyAndTheTerminalIsPutBack) {
  start();
  termios before{};
  ASSERT_EQ(tcgetattr(master, &before), 0);
  ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen;
  ASSERT_TRUE(wait_for_key_mode());
  ASSERT_EQ(write(master, "\x03", 1), 1);
  EXPECT_EQ(exit_code_within(5000ms), 255);
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(OnTerminal, ASignalThatEndsTheWaitPutsTheTerminalBackFirst) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal_number));
    start();
    termios before{};
    ASSERT_EQ(tcgetattr(master, &before), 0);
    ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen;
    ASSERT_TRUE(wait_for_key_mode());
    ASSERT_EQ(kill(pid, signal_number), 0);
    EXPECT_EQ(exit_code_within(5000ms), 1000 + signal_number) << "ends as the signal says";
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    close(master);
    master = -1;
    screen.clear();
  }
}

TEST_F(OnTerminal, StandardInputRedirectedShowsTheReportWithoutPrompt) {
  start(true);
  EXPECT_EQ(exit_code_within(5000ms), 255);
  wait_for("\x01", 100ms);
  EXPECT_NE(screen.find("File not found in line"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Hit any key"), std::string::npos) << screen;
}

}  // namespace
}  // namespace huskal::testing
