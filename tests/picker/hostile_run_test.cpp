// huskal end to end when things go wrong: odd HOLDs, limits, signals, closed descriptors.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/files.hpp"
#include "support/run.hpp"

namespace huskal::testing {
namespace {

using namespace std::chrono_literals;

// Records each command line and, on request, the descriptors it was given;
// for "DIR > HOLD" puts the prepared listing (or a link) in place and waits
// until the test says go; the player may wait too. A SIGTERM or SIGHUP is
// recorded and ends it. The traps are set before the command line is
// recorded, so a signal sent once the record shows it is always caught; the
// pauses hold none of the test's pipes, so one left running when a trap
// ends the script cannot keep the test waiting for their end.
constexpr const char* stand_in_interpreter = R"sh(#!/bin/sh
trap 'echo TERM >> "$RECORD"; kill $pause 2>/dev/null; exit 143' TERM
trap 'echo HUP >> "$RECORD"; kill $pause 2>/dev/null; exit 129' HUP
printf '%s|\n' "$2" >> "$RECORD"
if [ -n "$SHOW_DESCRIPTORS" ]; then
  for fd in 0 1 2; do echo "$(readlink /proc/$$/fd/$fd || echo closed)" >> "$RECORD"; done
fi
case "$2" in
  "DIR > HOLD")
    if [ -n "$HOLD_LINK" ]; then ln -sf "$HOLD_LINK" HOLD; else cp "$LISTING" HOLD 2>/dev/null; fi
    [ -n "$VANISH" ] && rm -f "$0"
    while [ -n "$GO" ] && [ ! -e "$GO" ]; do sleep 0.02 </dev/null >/dev/null 2>&1 & pause=$!; wait $pause; done
    ;;
  VPLAY*)
    if [ -n "$PLAYER_WAITS" ]; then sleep 30 </dev/null >/dev/null 2>&1 & pause=$!; wait $pause; fi
    ;;
esac
exit 0
)sh";

std::string report(const char* message, const char* address) {
  return std::string("\r\n") + message + " in line No line number in module HUSKAL   at address " +
         address + "\r\n";
}

// A listing of file lines N0.VOC, N1.VOC and so on.
std::string voc_lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string line = "N" + std::to_string(i);
    line.resize(9, ' ');
    bytes += line + "VOC        1,234 12-20-26  10:00p\r\n";
  }
  return bytes;
}

// Waits until `path` holds `text`, for a few seconds at most.
bool wait_for_text(const std::string& path, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (read_file(path).find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class HostileRun : public ::testing::Test {
 protected:
  TempDir run_dir;
  TempDir side;
  std::vector<std::string> env;

  void SetUp() override {
    write_file(side / "interp", stand_in_interpreter, 0755);
    write_file(side / "record", "", 0666);
    env = {"PATH=/usr/bin:/bin", "TZ=UTC", "COMSPEC=" + (side / "interp"),
           "RECORD=" + (side / "record"), "LISTING=" + (side / "listing")};
  }

  void listing(const std::string& bytes) { write_file(side / "listing", bytes, 0644); }
  std::string record() { return read_file(side / "record"); }

  // Runs huskal; once the listing command waits, `meanwhile` gets huskal's
  // process id, and then the listing command goes on.
  RunResult run_waiting(const std::function<void(int pid)>& meanwhile) {
    env.push_back("GO=" + (side / "go"));
    const std::string record_path = side / "record";
    const std::string go = side / "go";
    RunOptions options{.argv = {HUSKAL_BIN}, .env = env, .cwd = run_dir.path()};
    options.while_running = [&](int pid) {
      EXPECT_TRUE(wait_for_text(record_path, "DIR > HOLD|"));
      meanwhile(pid);
      write_file(go, "");
    };
    return run(options);
  }
};

TEST_F(HostileRun, EachFailingStepShowsItsOwnAddress) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string listing;
    std::string out;
  };
  const Case cases[] = {
      {"no interpreter",
       {"COMSPEC=/nonexistent/interp"},
       "",
       report("Illegal function call", "1A2F:0074")},
      {"no interpreter for the player",
       {"VANISH=1"},
       voc_lines(1),
       report("Illegal function call", "1A2F:0193")},
      {"a dangling HOLD", {"HOLD_LINK=/nonexistent"}, "", report("File not found", "1A2F:0083")},
      {"blanks after the last line", {}, "A\r\n   ", report("Input past end of file", "1A2F:00A1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(side / "interp", stand_in_interpreter, 0755);
    listing(c.listing);
    std::vector<std::string> case_env = c.env;  // the first COMSPEC is the one that counts
    case_env.insert(case_env.end(), env.begin(), env.end());
    const RunResult result = run({.argv = {HUSKAL_BIN}, .env = case_env, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(HostileRun, AHoldLinkedToADeviceIsNotFoundAndLeftAlone) {
  env.push_back("HOLD_LINK=/dev/zero");
  const RunResult result = run({.argv = {HUSKAL_BIN}, .env = env, .cwd = run_dir.path()});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, report("File not found", "1A2F:0083"));
  char target[64] = {};
  ASSERT_GT(::readlink((run_dir / "HOLD").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/zero");
}

TEST_F(HostileRun, AHoldOfAnotherUserIsReadThenLeftWithAnAccessError) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as another user beside a file of its own";
  }
  // The listing of an earlier run that this user may not replace.
  const std::string stale = voc_lines(2);
  write_file(run_dir / "HOLD", stale, 0644);
  for (const std::string& dir : {run_dir.path(), side.path()}) {
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  }
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups", HUSKAL_BIN};
  const RunResult result = run({.argv = argv, .env = env, .cwd = run_dir.path()});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, report("Path/File access error", "1A2F:0115"));
  EXPECT_EQ(read_file(run_dir / "HOLD"), stale);
  EXPECT_EQ(record(), "DIR > HOLD|\n") << "no player for a listing it could not replace";
}

TEST_F(HostileRun, LimitsDuringTheRunGiveTheirReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker needs more address space than the limit leaves";
#else
  struct Case {
    const char* what;
    int resource;
    std::string listing;
    std::string out;
    bool hold_stays;
  };
  // A launch refused for want of memory is shown through the fake platform
  // (command_test): under a real limit, whether the launch itself is refused
  // or the started interpreter fails in its own loader depends on sizes this
  // test does not control.
  const Case cases[] = {
      {"address space, the name table", RLIMIT_AS, voc_lines(40000),
       report("Out of memory", "1A2F:00E4"), true},
      {"descriptors, the open", RLIMIT_NOFILE, voc_lines(1), report("Too many files", "1A2F:0083"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((run_dir / "HOLD").c_str());
    std::remove((side / "go").c_str());
    write_file(side / "record", "", 0666);
    listing(c.listing);
    const RunResult result = run_waiting([&](int pid) {
      // What the program holds now is about all it may hold: room for its
      // stack to grow a little but for no new block of memory, or no
      // descriptor beyond the standard three.
      rlimit limit{};
      if (c.resource == RLIMIT_AS) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line) && !line.starts_with("VmSize:")) {
        }
        constexpr rlim_t stack_room = 32 * 1024;
        limit.rlim_cur = limit.rlim_max = std::stoull(line.substr(7)) * 1024 + stack_room;
      } else {
        limit.rlim_cur = limit.rlim_max = 3;
      }
      EXPECT_EQ(::prlimit(pid, static_cast<__rlimit_resource>(c.resource), &limit, nullptr), 0);
    });
    EXPECT_EQ(result.signal, 0) << "never an abort";
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exists(run_dir / "HOLD"), c.hold_stays);
    env.pop_back();
  }
#endif
}

TEST_F(HostileRun, MemoryExhaustedBeforeTheFirstStepIsAStartFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker needs more address space than the limit leaves";
#else
  // A large environment, which the preparation copies, under limits from
  // too little to load the program to enough for its preparation: each run
  // either never starts, ends with the start failure, or reaches the
  // launch, which fails here at once (no interpreter, so no child that
  // runs under the same limit); never a report at 0000:0000, never a key
  // prompt.
  std::vector<std::string> big_env = {"PATH=/usr/bin:/bin", "COMSPEC=" + (side / "missing")};
  for (int i = 0; i < 300; ++i) {
    big_env.push_back("FILL" + std::to_string(i) + "=" + std::string(1000, 'x'));
  }
  int start_failures = 0;
  int launches = 0;
  for (rlim_t kib = 1024; kib <= 6144; kib += 32) {
    SCOPED_TRACE(::testing::Message() << kib << " KiB");
    const RunResult result = run({.argv = {HUSKAL_BIN},
                                  .env = big_env,
                                  .cwd = run_dir.path(),
                                  .address_space_bytes = kib * 1024});
    if (result.out.empty() && (result.signal == SIGSEGV || result.exit_code == 127)) {
      continue;  // not loaded: the program never ran
    }
    EXPECT_EQ(result.signal, 0) << "never an abort";
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.err, "");
    if (result.out == "Out of memory") {
      ++start_failures;
    } else {
      // The launch refused for want of memory, or for want of the interpreter.
      EXPECT_TRUE(result.out == report("Out of memory", "1A2F:0074") ||
                  result.out == report("Illegal function call", "1A2F:0074"))
          << result.out;
      ++launches;
    }
  }
  EXPECT_GT(start_failures, 0) << "no limit fell within the preparation";
  EXPECT_GT(launches, 0) << "no limit left room for the preparation";
#endif
}

TEST_F(HostileRun, AHoldOnAReadOnlyFileSystemIsAWriteProtectedDisk) {
  // A file system of its own, in a mount namespace of its own, made
  // read-only once the listing is on it.
  listing(voc_lines(1));
  const char* script =
      "mount -t tmpfs none \"$1\" && cp \"$2\" \"$1/HOLD\" && mount -o remount,ro \"$1\" && "
      "cd \"$1\" && exec \"$0\"";
  const RunResult result = run({.argv = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script,
                                         HUSKAL_BIN, run_dir.path(), side / "listing"},
                                .env = env,
                                .cwd = run_dir.path()});
  if (result.err.starts_with("unshare:") || result.err.starts_with("mount:")) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, report("Permission denied", "1A2F:0115"));
  EXPECT_EQ(result.err, "");
}

TEST_F(HostileRun, TerminationIsPassedOnToTheCommandThenEndsTheRun) {
  listing(voc_lines(1));
  env.push_back("PLAYER_WAITS=1");
  struct Case {
    int signal_number;
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      {SIGTERM, "TERM", "DIR > HOLD|"},
      {SIGHUP, "HUP", "DIR > HOLD|"},
      {SIGTERM, "TERM", "VPLAY N0      |"},
      {SIGHUP, "HUP", "VPLAY N0      |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " during " + c.command);
    write_file(side / "record", "", 0666);
    std::remove((side / "go").c_str());
    const bool during_listing = std::string(c.command).starts_with("DIR");
    std::vector<std::string> case_env = env;
    case_env.push_back("GO=" + (side / "go"));
    if (!during_listing) {
      write_file(side / "go", "");
    }
    const auto start = std::chrono::steady_clock::now();
    RunOptions options{.argv = {HUSKAL_BIN}, .env = case_env, .cwd = run_dir.path()};
    const std::string record_path = side / "record";
    options.while_running = [&](int pid) {
      ASSERT_TRUE(wait_for_text(record_path, c.command));
      ::kill(pid, c.signal_number);
    };
    const RunResult result = run(options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(result.signal, c.signal_number) << "ends as the signal says";
    EXPECT_EQ(record(), std::string(during_listing ? "" : "DIR > HOLD|\n") + c.command + "\n" +
                            c.name + "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(HostileRun, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  listing("");
  env.push_back("SHOW_DESCRIPTORS=1");
  const RunResult result = run({.argv = {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", HUSKAL_BIN},
                                .env = env,
                                .cwd = run_dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(record(), "DIR > HOLD|\n/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(exists(run_dir / "HOLD"));
}

}  // namespace
}  // namespace huskal::testing
