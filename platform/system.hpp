// Thin POSIX wrappers shared by the three programs: checked calls, spawn-and-wait, signals.
#pragma once

// Error style: every call answers with a Result whose error is the errno it
// failed with; a call interrupted by a signal is made again (close() aside,
// see there). Nothing here prints, exits or throws, except end_by_signal.

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace huskal::sys {

// The errno of a failed call.
struct Error {
  int number = 0;

  // The system's text for it, as strerror gives it.
  [[nodiscard]] std::string message() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// The wrappers: the system call of the same name. Paths are C strings.
[[nodiscard]] Result<int> open(const char* path, int flags, mode_t mode = 0);
[[nodiscard]] Result<int> openat(int dir_fd, const char* path, int flags, mode_t mode = 0);
// Not retried on EINTR: on Linux the descriptor is gone even then, and a
// second close could close a descriptor opened meanwhile. EINTR is success.
Result<void> close(int fd);
// A short read is passed up unchanged; 0 is the end.
[[nodiscard]] Result<std::size_t> read(int fd, std::span<std::byte> into);
[[nodiscard]] Result<std::size_t> write(int fd, std::span<const std::byte> bytes);
[[nodiscard]] Result<struct stat> fstat(int fd);
[[nodiscard]] Result<struct stat> stat(const char* path);
[[nodiscard]] Result<struct stat> lstat(const char* path);
[[nodiscard]] Result<struct stat> fstatat(int dir_fd, const char* path, int flags);
[[nodiscard]] Result<struct statvfs> statvfs(const char* path);
[[nodiscard]] Result<struct statvfs> fstatvfs(int fd);
// faccessat: whether this process may access the file as `mode` asks.
[[nodiscard]] Result<void> faccessat(int dir_fd, const char* path, int mode, int flags);
// The read-only rule of the whole suite, for the file at `path` whose lstat is
// `st`: its owner write bit is clear, or this process may not write it
// (another user's file, for one). A file system mounted read-only does not
// make a file read-only: writing there fails as a write-protected disk does.
[[nodiscard]] bool is_read_only(const char* path, const struct stat& st);
// The same for `name` in the directory open as `dir_fd`.
[[nodiscard]] bool is_read_only(int dir_fd, const char* name, const struct stat& st);
[[nodiscard]] Result<void> unlink(const char* path);
[[nodiscard]] Result<int> fcntl(int fd, int command, int argument = 0);
[[nodiscard]] Result<void> ftruncate(int fd, off_t length);
[[nodiscard]] Result<off_t> lseek(int fd, off_t offset, int whence);
[[nodiscard]] Result<int> dup(int fd);
[[nodiscard]] Result<int> dup2(int from_fd, int to_fd);
[[nodiscard]] Result<int> poll(std::span<struct pollfd> fds, int timeout_ms);
[[nodiscard]] Result<struct termios> tcgetattr(int fd);
[[nodiscard]] Result<void> tcsetattr(int fd, int when, const struct termios& settings);
[[nodiscard]] Result<void> tcflush(int fd, int queue);
// TIOCGWINSZ: the terminal's size.
[[nodiscard]] Result<struct winsize> window_size(int fd);
// The current directory and a link's target, however long.
[[nodiscard]] Result<std::string> getcwd();
[[nodiscard]] Result<std::string> readlink(const char* path);

// Writes every byte, going on after short writes and interruptions. A write
// that makes no progress is the error EIO.
[[nodiscard]] Result<void> write_all(int fd, std::span<const std::byte> bytes);
[[nodiscard]] Result<void> write_all(int fd, std::string_view text);

// As write_all, but gives way to a stop that a signal asked for: once
// `stopping()` answers true (checked after every write a signal cut short),
// only what the descriptor takes without waiting is written, and the rest is
// given up with the error EINTR. So a reader that stopped reading cannot hold
// the program in a write after it was told to end.
[[nodiscard]] Result<void> write_all_or_stop(int fd, std::span<const std::byte> bytes,
                                             bool (*stopping)());
[[nodiscard]] Result<void> write_all_or_stop(int fd, std::string_view text, bool (*stopping)());

// Which of the standard descriptors were closed at the start, each now /dev/null.
struct ReopenedDescriptors {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// nothing the program opens later takes their place. Call it first in main.
[[nodiscard]] Result<ReopenedDescriptors> open_standard_descriptors();

// What a signal does while a ScopedSignal holds it.
enum class Disposition : std::uint8_t { default_action, ignore };

// Sets a signal's action for as long as it lives, then puts back the one
// from before. Signal actions belong to the whole process: scopes for one
// signal must end in the reverse order of their start.
class ScopedSignal {
 public:
  ScopedSignal(int signal_number, Disposition disposition);
  // `handler` runs with `flags` (SA_RESTART and the like) and every signal
  // in `blocked` held while it runs.
  ScopedSignal(int signal_number, void (*handler)(int), int flags = 0,
               std::span<const int> blocked = {});
  ~ScopedSignal();
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

  // False when the action could not be set (an invalid signal number).
  [[nodiscard]] bool installed() const { return installed_; }

 private:
  void install(const struct sigaction& action);

  int signal_number_;
  bool installed_ = false;
  struct sigaction previous_{};
};

// Whether the signal's action is to be ignored (as under nohup for SIGHUP).
[[nodiscard]] bool is_ignored(int signal_number);

// Ends the process as the signal would have ended it by itself: its default
// action restored, the signal unblocked and raised. For a signal whose
// default is not to end the process, exits with 128 plus its number.
[[noreturn]] void end_by_signal(int signal_number);

// The signals a program started by Ctrl-C and Ctrl-\ gets back at their
// defaults, and those a waiting parent passes on to its child.
inline constexpr int interrupt_signals[] = {SIGINT, SIGQUIT};
inline constexpr int termination_signals[] = {SIGTERM, SIGHUP};

struct SpawnOptions {
  // The file to run, and its arguments, argv[0] first.
  const char* path = nullptr;
  std::span<const std::string> arguments;
  // The child's environment; null for this process's.
  char* const* environment = nullptr;
  // Set to their default action in the child, whatever this process does
  // with them. The child starts with no signal blocked.
  std::span<const int> default_signals = interrupt_signals;
  // Received while waiting, each is passed on to the child, unless this
  // process ignores it. The caller learns of it in ChildEnd, so that after
  // its own clean-up it can end as the signal says (end_by_signal).
  std::span<const int> forwarded_signals = termination_signals;
};

// How a child ended.
struct ChildEnd {
  int status = 0;            // as waitpid gives it
  int forwarded_signal = 0;  // the first signal passed on to the child, or 0

  [[nodiscard]] bool exited() const;
  [[nodiscard]] int exit_code() const;      // when exited()
  [[nodiscard]] int ending_signal() const;  // the signal that ended it, or 0
  // The shell's number: the exit code, or 128 plus the ending signal.
  [[nodiscard]] int shell_status() const;
};

// A spawn that failed: not started (the error posix_spawn or its attributes
// gave: ENOMEM and EAGAIN mean want of memory), or started and its end lost.
enum class SpawnStage : std::uint8_t { start, wait };
struct SpawnError {
  SpawnStage stage;
  Error error;
  bool operator==(const SpawnError&) const = default;
};

// Starts the program and waits for it to end. One wait at a time per
// process: the forwarding handler knows one child.
[[nodiscard]] std::expected<ChildEnd, SpawnError> spawn_and_wait(const SpawnOptions& options);

}  // namespace huskal::sys
