// huskal on a pseudo-terminal: the report, the key prompt, and the terminal left as it was.
#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "support/files.hpp"
#include "support/terminal.hpp"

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
  RunOptions options;
  std::unique_ptr<TerminalSession> session;

  void start(bool stdin_from_null = false) {
    write_file(side / "interp", failing_interpreter, 0755);
    session.reset();
    options = {.argv = {HUSKAL_BIN},
               .env = {"PATH=/usr/bin:/bin", "COMSPEC=" + (side / "interp")},
               .cwd = dir.path()};
    if (stdin_from_null) {
      options.stdin_file = "/dev/null";
    }
    session = std::make_unique<TerminalSession>(options);
  }

  int master() const { return session->controller(); }
  const std::string& screen() const { return session->screen(); }
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    return session->wait_for(text, limit);
  }

  // Waits until the program has put the terminal into its key-reading mode,
  // and a moment more for it to discard what was typed before.
  bool wait_for_key_mode() {
    for (int tries = 0; tries < 500; ++tries) {
      termios now{};
      if (tcgetattr(master(), &now) == 0 && (now.c_lflag & ICANON) == 0) {
        std::this_thread::sleep_for(100ms);
        return true;
      }
      wait_for("\x01", 10ms);
    }
    return false;
  }

  // The exit code once it has ended, 1000 + the signal that ended it; -1 if
  // it is still running at the limit.
  int exit_code_within(std::chrono::milliseconds limit) {
    const std::optional<RunResult> end = session->end_within(limit);
    if (!end) {
      return -1;
    }
    return end->exited() ? end->exit_code : 1000 + end->signal;
  }
};

TEST_F(OnTerminal, FailureShowsThePromptAndOneKeyEndsTheRun) {
  start();
  termios before{};
  ASSERT_EQ(tcgetattr(master(), &before), 0);
  // Typed while the interpreter runs: these must not answer the prompt.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(session->type("ab"));

  ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen();
  ASSERT_TRUE(wait_for_key_mode());
  EXPECT_NE(
      screen().find("\r\nFile not found in line No line number in module HUSKAL   at address "),
      std::string::npos)
      << screen();
  EXPECT_EQ(exit_code_within(300ms), -1) << "keys typed before the failure answered the prompt";

  // An arrow key sends three bytes; all of them belong to the one key.
  ASSERT_TRUE(session->type("\x1b[A"));
  EXPECT_EQ(exit_code_within(5000ms), 255);

  termios after{};
  ASSERT_EQ(tcgetattr(master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(OnTerminal, CtrlCIsAKeyAndTheTerminalIsPutBack) {
  start();
  termios before{};
  ASSERT_EQ(tcgetattr(master(), &before), 0);
  ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen();
  ASSERT_TRUE(wait_for_key_mode());
  ASSERT_TRUE(session->type("\x03"));
  EXPECT_EQ(exit_code_within(5000ms), 255);
  termios after{};
  ASSERT_EQ(tcgetattr(master(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(OnTerminal, ASignalThatEndsTheWaitPutsTheTerminalBackFirst) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal_number));
    start();
    termios before{};
    ASSERT_EQ(tcgetattr(master(), &before), 0);
    ASSERT_TRUE(wait_for("Hit any key to return to system")) << screen();
    ASSERT_TRUE(wait_for_key_mode());
    ASSERT_EQ(kill(session->pid(), signal_number), 0);
    EXPECT_EQ(exit_code_within(5000ms), 1000 + signal_number) << "ends as the signal says";
    termios after{};
    ASSERT_EQ(tcgetattr(master(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  }
}

TEST_F(OnTerminal, RedirectedInputShowsTheReportWithoutPrompt) {
  start(true);
  EXPECT_EQ(exit_code_within(5000ms), 255);
  wait_for("\x01", 100ms);
  EXPECT_NE(screen().find("File not found in line"), std::string::npos) << screen();
  EXPECT_EQ(screen().find("Hit any key"), std::string::npos) << screen();
}

}  // namespace
}  // namespace huskal::testing
