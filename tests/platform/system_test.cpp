// The POSIX wrappers: retried interruptions, kept errno values, standard descriptors, signals,
// spawning.
#include "platform/system.hpp"

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::sys {
namespace {

using huskal::testing::TempDir;

// Exercises the sys wrappers on real pipes, files, signals and child processes. A millisecond
// timer interrupts blocked calls on the thread under test, while helper threads keep its signal
// blocked. What would spoil the test process, such as closing descriptors 0 to 2 or dying by a
// signal, happens in a forked child that reports through its wait status. Spawning is checked with
// small shell scripts that signal themselves or their parent. Signal actions, masks and timers
// belong to the process or thread the tests share, so each change has to be undone before a test
// ends.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty, but needed: by default SIGALRM ends the process, and an ignored signal would not
// interrupt a blocked call. A caught one makes the call return EINTR.
extern "C" void note_alarm(int) {}

// SIGALRM every millisecond, its handler installed without SA_RESTART, so
// that a blocked call is interrupted again and again.
class Interruptions {
 public:
  // The handler is in place before the body starts the timer, so the first tick cannot meet the
  // default action.
  Interruptions() : handler_(SIGALRM, note_alarm) {
    // The first pair is the interval and the second the time to the first tick, each in seconds
    // and microseconds: 1000 microseconds are one millisecond. A zero second pair would leave the
    // timer off.
    const struct itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);
  }
  // The body stops the timer before the member is destroyed and the old action comes back; the
  // other way round, a late tick could end the process.
  ~Interruptions() {
    const struct itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  }

 private:
  ScopedSignal handler_;
};

// Starts `work` on a thread that never takes SIGALRM, so the interruptions
// land on the calls under test.
std::thread thread_without_alarms(std::function<void()> work) {
  sigset_t alarm;
  sigset_t previous;
  ::sigemptyset(&alarm);
  ::sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, &previous);
  // A new thread inherits the mask of the one that creates it. Blocking first and restoring
  // afterwards keeps SIGALRM from the new thread from its very start, with no gap, and leaves the
  // caller as it was.
  std::thread thread(std::move(work));
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

TEST(System, InterruptedReadsAndWritesAreMadeAgain) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Several times a pipe's capacity, so the writer blocks and is interrupted.
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The second term shifts the pattern with each block of 4096 bytes: byte 0 is 0 and byte 4096
    // is 1. A block that is lost, repeated or swapped with its neighbour therefore changes the
    // content.
    sent[i] = static_cast<char>(i * 7 + i / 4096);
  }
  std::string received;
  std::thread reader = thread_without_alarms([&] {
    // Leaves the writer time to fill the pipe and block, so that ticks arrive while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char chunk[1000];
    ssize_t n = 0;
    // The loop ends when read returns 0, which needs the write end closed; that is why the close
    // comes before the join below.
    while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
    }
  });
  {
    Interruptions interruptions;
    EXPECT_TRUE(write_all(pipe_fds[1], sent));
  }
  ::close(pipe_fds[1]);
  reader.join();
  EXPECT_EQ(received.size(), sent.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte.
  EXPECT_TRUE(received == sent);

  // A read that waits for a late writer sees the bytes, not the interruption.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  std::thread writer = thread_without_alarms([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(pipe_fds[1], "late", 4), 4);
  });
  std::byte into[8];
  Result<std::size_t> got;
  {
    // Ticks begin while the pipe is still empty, so the read is interrupted many times before the
    // four bytes come.
    Interruptions interruptions;
    got = read(pipe_fds[0], into);
  }
  writer.join();
  EXPECT_EQ(got, 4u);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// The type the language lets a signal handler write and the interrupted code read.
volatile std::sig_atomic_t stop_asked = 0;
extern "C" void ask_to_stop(int) {
  stop_asked = 1;
}
bool stop_is_asked() {
  return stop_asked != 0;
}
bool never_stop() {
  return false;
}

// The three parts share one pipe and run in order: the first leaves it full and the stop still
// asked for, and the second starts from just that state.
TEST(System, AWriteGivesWayToAStop) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string big(1 << 20, 'x');
  {
    SCOPED_TRACE("nobody reads; a signal asks to stop while the write waits");
    stop_asked = 0;
    ScopedSignal handler(SIGALRM, ask_to_stop);
    // No interval and a first tick after 100,000 microseconds: one signal, a tenth of a second on,
    // when the write has filled the pipe and waits.
    const struct itimerval once{{0, 0}, {0, 100'000}};
    ::setitimer(ITIMER_REAL, &once, nullptr);
    const auto written = write_all_or_stop(pipe_fds[1], big, stop_is_asked);
    EXPECT_EQ(stop_asked, 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().number, EINTR);
  }
  {
    SCOPED_TRACE("a stop already asked for: what fits, then no waiting");
    // stop_asked is still 1 and nobody reads, so a write that waited here would hang the test, as
    // no further signal is due.
    const auto written = write_all_or_stop(pipe_fds[1], big, stop_is_asked);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().number, EINTR);
  }
  {
    SCOPED_TRACE("no stop: every byte, however often interrupted");
    std::size_t received = 0;
    std::thread reader = thread_without_alarms([&] {
      char chunk[4096];
      ssize_t n = 0;
      while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
        received += static_cast<std::size_t>(n);
      }
    });
    {
      Interruptions interruptions;
      EXPECT_TRUE(write_all_or_stop(pipe_fds[1], big, never_stop));
    }
    ::close(pipe_fds[1]);
    reader.join();
    // The reader also gets what the first two parts left in the pipe, so the total is more than
    // the one megabyte of this part.
    EXPECT_GT(received, big.size());
  }
  ::close(pipe_fds[0]);
}

TEST(System, FailuresKeepTheirErrno) {
  TempDir dir;
  const std::string missing = dir / "missing";
  EXPECT_EQ(open(missing.c_str(), O_RDONLY).error(), Error{ENOENT});
  EXPECT_EQ(lstat(missing.c_str()).error(), Error{ENOENT});
  EXPECT_EQ(unlink(missing.c_str()).error(), Error{ENOENT});
  EXPECT_EQ(close(-1).error(), Error{EBADF});
  EXPECT_EQ(write_all(-1, "x").error(), Error{EBADF});
  EXPECT_EQ(Error{ENOENT}.message(), "No such file or directory");

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  {
    // By default SIGPIPE would end the process before the write could return. Ignored, it lets the
    // call fail with EPIPE, as the read end is already closed.
    ScopedSignal quiet_pipe(SIGPIPE, Disposition::ignore);
    EXPECT_EQ(write_all(pipe_fds[1], "to nobody").error(), Error{EPIPE});
  }
  ::close(pipe_fds[1]);
}

TEST(System, LongPathsComeBackWhole) {
  TempDir dir;
  // Longer than the first guess of the buffer, several times over.
  const std::string target(1000, 't');
  const std::string link = dir / "link";
  // A link's text need not name anything that exists, so 1000 characters are fine here although a
  // file name of that length would not be.
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(readlink(link.c_str()), target);

  std::string deep = dir.path();
  // mkdir makes one level at a time. Each round adds a slash and 60 characters, which keeps every
  // single name within the file system's limit while the whole path grows past 1200.
  while (deep.size() < 1200) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  // Holds the old directory as a descriptor, so the way back needs no path. The result of getcwd
  // is checked only after the return.
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  auto here = getcwd();
  ASSERT_EQ(::fchdir(previous), 0);
  ::close(previous);
  // getcwd gives the path with links resolved, and the temporary directory may lie behind one, so
  // the expected path is resolved too. With a null buffer realpath allocates the result, which the
  // caller frees.
  char* real = ::realpath(deep.c_str(), nullptr);
  EXPECT_EQ(here, std::string(real));
  std::free(real);
}

// In a child process: closes `closed`, opens the standard descriptors, and
// exits 0 when exactly the closed ones are /dev/null now, the others are
// as they were, and the next file opened does not take one of them.
int check_standard_descriptors(const std::vector<int>& closed, const std::string& probe) {
  struct stat null_device{};
  struct stat before[3]{};
  if (::stat("/dev/null", &null_device) != 0) {
    return 10;
  }
  // Each open descriptor is made a file of its own, to be told apart.
  for (int fd = 0; fd < 3; ++fd) {
    const int file = ::open(probe.c_str(), O_RDWR | O_CREAT, 0600);
    ::dup2(file, fd);
    ::close(file);
    ::fstat(fd, &before[fd]);
  }
  for (int fd : closed) {
    ::close(fd);
  }
  const auto reopened = open_standard_descriptors();
  if (!reopened) {
    return 11;
  }
  const auto was_closed = [&](int fd) {
    return std::find(closed.begin(), closed.end(), fd) != closed.end();
  };
  // The result marks a descriptor as true when it had to be reopened. Each failing step returns a
  // number of its own, and 20 or 30 plus the descriptor tells which one was wrong.
  if (reopened->input != was_closed(0) || reopened->output != was_closed(1) ||
      reopened->error != was_closed(2)) {
    return 12;
  }
  for (int fd = 0; fd < 3; ++fd) {
    struct stat now{};
    if (::fstat(fd, &now) != 0) {
      return 20 + fd;
    }
    const struct stat& expected = was_closed(fd) ? null_device : before[fd];
    // Inode and device number together identify a file, whatever path or descriptor leads to it.
    if (now.st_ino != expected.st_ino || now.st_dev != expected.st_dev) {
      return 30 + fd;
    }
  }
  // open returns the lowest free number, so a result of 0, 1 or 2 would mean that a standard
  // descriptor was left closed.
  return ::open(probe.c_str(), O_RDONLY) > 2 ? 0 : 40;
}

TEST(System, ClosedStandardDescriptorsBecomeDevNull) {
  TempDir dir;
  // clang-format off
  const std::vector<std::vector<int>> cases = {
      {},
      {0},
      {1},
      {2},
      {1, 2},
      {0, 2},
      {0, 1, 2},
  };
  // clang-format on
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    // The check replaces and closes descriptors 0 to 2, which the test runner needs for its own
    // output, so it runs in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Leaves without destructors, so the child does not remove the directory that the parent
      // still uses.
      std::_Exit(check_standard_descriptors(closed, dir / "probe"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

// Takes a signal number and returns the handler. With a null new action, sigaction only reads the
// current one.
void (*current_handler(int signal_number))(int) {
  struct sigaction action{};
  ::sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

TEST(System, AScopedSignalPutsBackWhatWasThere) {
  ASSERT_EQ(current_handler(SIGUSR1), SIG_DFL);
  {
    ScopedSignal outer(SIGUSR1, Disposition::ignore);
    EXPECT_TRUE(outer.installed());
    EXPECT_TRUE(is_ignored(SIGUSR1));
    {
      // Nested on top of an ignored signal, so its end has to bring back the ignoring and not the
      // default; the outer object then brings back the default.
      ScopedSignal inner(SIGUSR1, note_alarm);
      EXPECT_EQ(current_handler(SIGUSR1), &note_alarm);
    }
    EXPECT_EQ(current_handler(SIGUSR1), SIG_IGN);
  }
  EXPECT_EQ(current_handler(SIGUSR1), SIG_DFL);
  // Signal 0 is not a real signal and cannot be given an action, so the object reports that it
  // installed nothing.
  ScopedSignal invalid(0, Disposition::ignore);
  EXPECT_FALSE(invalid.installed());
}

// The default action of SIGTERM and SIGHUP ends a process, but that of SIGCHLD does nothing, so
// there the end has to be an exit with 128 plus the number.
TEST(System, EndingBySignalEndsAsTheSignalWould) {
  struct Case {
    int signal_number;
    bool signalled;  // else an exit with 128 plus the number
  };
  // clang-format off
  const Case cases[] = {
      {SIGTERM, true},
      {SIGHUP, true},
      {SIGCHLD, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A handler of its own and the signal blocked: both are undone first.
      struct sigaction own{};
      // If this handler ran, the child would exit with 1, which fits none of the rows.
      own.sa_handler = [](int) { std::_Exit(1); };
      ::sigaction(c.signal_number, &own, nullptr);
      sigset_t blocked;
      ::sigemptyset(&blocked);
      ::sigaddset(&blocked, c.signal_number);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      // Must not return: otherwise the child would go on through the loop as a second copy of the
      // test.
      end_by_signal(c.signal_number);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.signal_number);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal_number);
    }
  }
}

// Runs a script and waits for its end. The error side is for a shell that could not be started; a
// script that fails still gives a ChildEnd. The arguments are local, which is enough because the
// call returns only after the child is done.
std::expected<ChildEnd, SpawnError> run_shell(
    const std::string& script, std::span<const int> default_signals = interrupt_signals) {
  const std::vector<std::string> arguments{"sh", "-c", script};
  return spawn_and_wait(
      {.path = "/bin/sh", .arguments = arguments, .default_signals = default_signals});
}

TEST(System, ASpawnedProgramsEndIsReported) {
  struct Case {
    std::string script;
    bool exited;
    int exit_code;
    int ending_signal;
    int shell_status;
  };
  // A script that kills itself has no exit code, and its shell status is 128 plus the signal: 137
  // for SIGKILL and 143 for SIGTERM.
  const Case cases[] = {
      {"exit 0", true, 0, 0, 0},
      {"exit 3", true, 3, 0, 3},
      {"kill -KILL $$", false, 0, SIGKILL, 128 + SIGKILL},
      {"kill -TERM $$", false, 0, SIGTERM, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto end = run_shell(c.script);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exited(), c.exited);
    if (c.exited) {
      EXPECT_EQ(end->exit_code(), c.exit_code);
    }
    EXPECT_EQ(end->ending_signal(), c.ending_signal);
    EXPECT_EQ(end->shell_status(), c.shell_status);
    // The signals here come from the child itself, so none was passed on by this process.
    EXPECT_EQ(end->forwarded_signal, 0);
  }
}

TEST(System, ASpawnThatCannotStartSaysWhy) {
  TempDir dir;
  const std::string missing = dir / "missing";
  const std::vector<std::string> arguments{"x"};
  // clang-format off
  const std::pair<std::string, int> cases[] = {
      {missing, ENOENT},
      {dir.path(), EACCES},
  };
  // clang-format on
  for (const auto& [path, error_number] : cases) {
    SCOPED_TRACE(path);
    auto end = spawn_and_wait({.path = path.c_str(), .arguments = arguments});
    ASSERT_FALSE(end);
    // Nothing ran, so the failure names the start as its stage. Executing a directory gives
    // EACCES, a missing file ENOENT.
    EXPECT_EQ(end.error(), (SpawnError{SpawnStage::start, Error{error_number}}));
  }
}

TEST(System, AChildGetsItsArgumentsAndTheEnvironmentAsked) {
  TempDir dir;
  const std::string out = dir / "out";
  const std::vector<std::string> arguments{
      "sh", "-c", "printf '%s|' \"$0\" \"$@\" \"$PROBE\" > \"$1\"", "zero", out, "a b", ""};
  char probe[] = "PROBE=given";
  // The array ends with a null pointer, as exec expects.
  char* const environment[] = {probe, nullptr};
  auto end =
      spawn_and_wait({.path = "/bin/sh", .arguments = arguments, .environment = environment});
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code(), 0);
  // $0 is "zero" and $1 the output path, which is printed too because "$@" includes it. The empty
  // last argument leaves two bars side by side.
  EXPECT_EQ(file_text(out), "zero|" + out + "|a b||given|");
}

// The child's signal state as /proc shows it: ignored and blocked masks.
struct SignalMasks {
  unsigned long long ignored = 0;
  unsigned long long blocked = 0;
};

// exec puts grep in place of the shell, so /proc/self shows the masks as they passed through the
// spawn. If nothing was written, both masks stay 0.
SignalMasks child_masks(std::span<const int> default_signals, const std::string& out) {
  (void)run_shell("exec grep -E '^Sig(Ign|Blk)' /proc/self/status > " + out, default_signals);
  SignalMasks masks;
  std::ifstream in(out);
  std::string name;
  std::string hex;
  // Each line is a name and a hexadecimal mask, so reading by words takes them in pairs.
  while (in >> name >> hex) {
    (name == "SigIgn:" ? masks.ignored : masks.blocked) = std::stoull(hex, nullptr, 16);
  }
  return masks;
}

// The masks in /proc keep signal n in bit n - 1: SIGINT, number 2, is 0x2 and SIGQUIT, number 3,
// is 0x4.
constexpr unsigned long long bit(int signal_number) {
  return 1ull << (signal_number - 1);
}

TEST(System, TheChildGetsTheInterruptKeysBackAndNothingBlocked) {
  TempDir dir;
  ScopedSignal ignore_interrupt(SIGINT, Disposition::ignore);
  ScopedSignal ignore_quit(SIGQUIT, Disposition::ignore);
  // SIGUSR1 is blocked here so that an empty mask in the child proves it was cleared, not merely
  // empty from the start.
  sigset_t held;
  sigset_t previous;
  ::sigemptyset(&held);
  ::sigaddset(&held, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);

  const SignalMasks reset = child_masks(interrupt_signals, dir / "reset");
  EXPECT_EQ(reset.ignored & (bit(SIGINT) | bit(SIGQUIT)), 0u);
  EXPECT_EQ(reset.blocked, 0u);
  // Without the reset, what this process ignores the child ignores too.
  const SignalMasks kept = child_masks({}, dir / "kept");
  // Ignored signals survive exec, so with no defaults asked for both bits are still set in the
  // child.
  EXPECT_EQ(kept.ignored & (bit(SIGINT) | bit(SIGQUIT)), bit(SIGINT) | bit(SIGQUIT));

  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(System, TerminationSignalsArePassedOnToTheChild) {
  for (int signal_number : termination_signals) {
    SCOPED_TRACE(signal_number);
    // The child would sleep for 60 seconds if the signal did not reach it, so an end within 20
    // shows that the signal cut it short. The exec makes sleep the direct child, with no shell in
    // between.
    const auto start = std::chrono::steady_clock::now();
    // The child asks for this process to be signalled, then waits long.
    auto end = run_shell("kill -" + std::to_string(signal_number) + " $PPID; exec sleep 60");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(end);
    EXPECT_EQ(end->forwarded_signal, signal_number);
    EXPECT_EQ(end->ending_signal(), signal_number);
    EXPECT_LT(waited, std::chrono::seconds(20));
    // This process is still here, and its own action for the signal is back.
    EXPECT_EQ(current_handler(signal_number), SIG_DFL);
  }
}

TEST(System, AnIgnoredTerminationSignalIsNotPassedOn) {
  // Ignored before the spawn, so waiting for the child must not install a forwarding handler in
  // its place.
  ScopedSignal as_under_nohup(SIGHUP, Disposition::ignore);
  // The short sleep leaves time for a wrongly forwarded signal to arrive; exit code 7 shows that
  // the script ran to its end.
  auto end = run_shell("kill -HUP $PPID; sleep 0.2; exit 7");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->forwarded_signal, 0);
  EXPECT_EQ(end->exit_code(), 7);
  EXPECT_TRUE(is_ignored(SIGHUP));
}

}  // namespace
}  // namespace huskal::sys
