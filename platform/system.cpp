// Thin POSIX wrappers shared by the three programs: checked calls, spawn-and-wait, signals.
#include "platform/system.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

// Makes POSIX calls answer with a value or an Error holding errno, and builds signal guards and a
// child launcher on top. For calls that answer -1, retrying is the core: it repeats them on EINTR,
// and filled and retrying_void adapt it to calls that fill in a struct or have no value to give.
// ScopedSignal changes a signal's disposition for its own lifetime, and spawn_and_wait uses it to
// pass signals on to a child. The handler finds that child through variables shared by the whole
// process, so two spawn_and_wait calls must not overlap.
extern char** environ;

namespace huskal::sys {

std::string Error::message() const {
  return std::strerror(number);
}

namespace {

// Must run straight after the failed call, before anything else can change errno.
std::unexpected<Error> last_error() {
  return std::unexpected(Error{errno});
}

// Runs a call that answers -1 with errno, again while a signal interrupts it.
template <class Call>
auto retrying(Call call) -> Result<decltype(call())> {
  // The call is made afresh each round, so it has to be repeatable. Only EINTR repeats it: EAGAIN
  // from a non-blocking descriptor goes back to the caller.
  for (;;) {
    auto value = call();
    if (value != -1) {
      return value;
    }
    if (errno != EINTR) {
      return last_error();
    }
  }
}

template <class Call>
Result<void> retrying_void(Call call) {
  if (auto answer = retrying(call); !answer) {
    return std::unexpected(answer.error());
  }
  return {};
}

// A call that fills in a struct through its last argument.
template <class T, class Call>
Result<T> filled(Call call) {
  // Zeroed, so that a field the call leaves alone reads as zero.
  T value{};
  if (auto answer = retrying([&] { return call(&value); }); !answer) {
    return std::unexpected(answer.error());
  }
  return value;
}

}  // namespace

// The mode counts only when the flags ask for a file to be created; the same holds for openat.
Result<int> open(const char* path, int flags, mode_t mode) {
  return retrying([&] { return ::open(path, flags, mode); });
}

Result<int> openat(int dir_fd, const char* path, int flags, mode_t mode) {
  return retrying([&] { return ::openat(dir_fd, path, flags, mode); });
}

Result<void> close(int fd) {
  // Not repeated on EINTR, unlike the other wrappers: Linux has released the descriptor by then,
  // and a second close could hit a file another thread has just opened under the same number.
  // EINTR therefore counts as success.
  if (::close(fd) == -1 && errno != EINTR) {
    return last_error();
  }
  return {};
}

// One read's answer: fewer bytes than asked for is no error, and 0 for a span that is not empty
// means the end of the file.
Result<std::size_t> read(int fd, std::span<std::byte> into) {
  auto n = retrying([&] { return ::read(fd, into.data(), into.size()); });
  if (!n) {
    return std::unexpected(n.error());
  }
  return static_cast<std::size_t>(*n);
}

Result<std::size_t> write(int fd, std::span<const std::byte> bytes) {
  auto n = retrying([&] { return ::write(fd, bytes.data(), bytes.size()); });
  if (!n) {
    return std::unexpected(n.error());
  }
  return static_cast<std::size_t>(*n);
}

Result<struct stat> fstat(int fd) {
  return filled<struct stat>([&](struct stat* st) { return ::fstat(fd, st); });
}

Result<struct stat> stat(const char* path) {
  return filled<struct stat>([&](struct stat* st) { return ::stat(path, st); });
}

Result<struct stat> lstat(const char* path) {
  return filled<struct stat>([&](struct stat* st) { return ::lstat(path, st); });
}

Result<struct stat> fstatat(int dir_fd, const char* path, int flags) {
  return filled<struct stat>([&](struct stat* st) { return ::fstatat(dir_fd, path, st, flags); });
}

Result<struct statvfs> statvfs(const char* path) {
  return filled<struct statvfs>([&](struct statvfs* vfs) { return ::statvfs(path, vfs); });
}

Result<struct statvfs> fstatvfs(int fd) {
  return filled<struct statvfs>([&](struct statvfs* vfs) { return ::fstatvfs(fd, vfs); });
}

Result<void> faccessat(int dir_fd, const char* path, int mode, int flags) {
  return retrying_void([&] { return ::faccessat(dir_fd, path, mode, flags); });
}

bool is_read_only(const char* path, const struct stat& st) {
  return is_read_only(AT_FDCWD, path, st);
}

bool is_read_only(int dir_fd, const char* name, const struct stat& st) {
  // The owner's write bit decides first, whoever asks: mode 0444 is read-only even for root, whom
  // the access check would let through. Mode 0644 goes on to that check.
  if ((st.st_mode & S_IWUSR) == 0) {
    return true;
  }
  // Asks for the effective user and about a link itself, not its target. Only EACCES and EPERM
  // mean read-only; another failure, such as ENOENT, answers false.
  const auto writable = faccessat(dir_fd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
  return !writable && (writable.error().number == EACCES || writable.error().number == EPERM);
}

Result<void> unlink(const char* path) {
  return retrying_void([&] { return ::unlink(path); });
}

// Fits commands that take an int or nothing; those that take a pointer, such as F_SETLK, cannot go
// through here.
Result<int> fcntl(int fd, int command, int argument) {
  return retrying([&] { return ::fcntl(fd, command, argument); });
}

Result<void> ftruncate(int fd, off_t length) {
  return retrying_void([&] { return ::ftruncate(fd, length); });
}

Result<off_t> lseek(int fd, off_t offset, int whence) {
  return retrying([&] { return ::lseek(fd, offset, whence); });
}

Result<int> dup(int fd) {
  return retrying([&] { return ::dup(fd); });
}

Result<int> dup2(int from_fd, int to_fd) {
  return retrying([&] { return ::dup2(from_fd, to_fd); });
}

// A repeat after EINTR waits the full timeout_ms again, so signals can stretch a finite wait. An
// answer of 0 means that the time ran out.
Result<int> poll(std::span<struct pollfd> fds, int timeout_ms) {
  return retrying([&] { return ::poll(fds.data(), fds.size(), timeout_ms); });
}

Result<struct termios> tcgetattr(int fd) {
  return filled<struct termios>(
      [&](struct termios* settings) { return ::tcgetattr(fd, settings); });
}

// The system call succeeds if any of the changes took, so a caller that needs all of them has to
// read the settings back.
Result<void> tcsetattr(int fd, int when, const struct termios& settings) {
  return retrying_void([&] { return ::tcsetattr(fd, when, &settings); });
}

Result<void> tcflush(int fd, int queue) {
  return retrying_void([&] { return ::tcflush(fd, queue); });
}

Result<struct winsize> window_size(int fd) {
  return filled<struct winsize>(
      [&](struct winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); });
}

Result<std::string> getcwd() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    // ERANGE means that the path and its terminator did not fit. A path of 300 bytes fails at 256
    // and fits at 512.
    if (errno != ERANGE) {
      return last_error();
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> readlink(const char* path) {
  std::string buffer(256, '\0');
  for (;;) {
    auto n = retrying([&] { return ::readlink(path, buffer.data(), buffer.size()); });
    if (!n) {
      return std::unexpected(n.error());
    }
    // readlink cuts a long target without an error and adds no terminator, so a full buffer may
    // hold a cut one. A target of exactly 256 bytes is therefore read again at 512.
    if (static_cast<std::size_t>(*n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(*n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<void> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    auto n = write(fd, bytes);
    if (!n) {
      return std::unexpected(n.error());
    }
    // Without this, a write that takes nothing would keep the loop going for ever. On any error,
    // the bytes of earlier rounds are already written.
    if (*n == 0) {
      return std::unexpected(Error{EIO});
    }
    bytes = bytes.subspan(*n);
  }
  return {};
}

Result<void> write_all(int fd, std::string_view text) {
  return write_all(fd, std::as_bytes(std::span(text)));
}

Result<void> write_all_or_stop(int fd, std::span<const std::byte> bytes, bool (*stopping)()) {
  // A pipe that poll finds writable takes this much without waiting.
  constexpr std::size_t atomic_bytes = PIPE_BUF;
  while (!bytes.empty()) {
    std::size_t count = bytes.size();
    // Asked before each write. Once it says yes, the rest still goes out as long as the descriptor
    // takes it at once; when it does not, the answer is EINTR.
    if (stopping()) {
      struct pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) {
        return std::unexpected(Error{EINTR});
      }
      // With PIPE_BUF at 4096, 10000 bytes left go as 4096, 4096 and 1808, with a poll before
      // each.
      count = std::min(count, atomic_bytes);
    }
    // Calls ::write itself because the wrapper would repeat on EINTR by its own loop, and stopping
    // would not be asked again.
    const ssize_t n = ::write(fd, bytes.data(), count);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return last_error();
    }
    if (n == 0) {
      return std::unexpected(Error{EIO});
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_all_or_stop(int fd, std::string_view text, bool (*stopping)()) {
  return write_all_or_stop(fd, std::as_bytes(std::span(text)), stopping);
}

Result<ReopenedDescriptors> open_standard_descriptors() {
  // One poll tells which of the three are closed: those answer POLLNVAL.
  struct pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  // POLLNVAL is reported even though no events are asked for, and the zero timeout keeps this from
  // waiting.
  if (auto polled = poll(standard, 0); !polled) {
    return std::unexpected(polled.error());
  }
  ReopenedDescriptors reopened;
  for (const struct pollfd& descriptor : standard) {
    if ((descriptor.revents & POLLNVAL) == 0) {
      continue;
    }
    // The lowest free descriptor is this one, as those below it are open.
    // Not close-on-exec: a child gets it as its own standard descriptor.
    const int fd = descriptor.fd;
    auto opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (!opened) {
      return std::unexpected(opened.error());
    }
    // Should the file land on another number, dup2 puts it where it belongs and the spare
    // descriptor is closed.
    if (*opened != fd) {
      auto moved = dup2(*opened, fd);
      (void)close(*opened);
      if (!moved) {
        return std::unexpected(moved.error());
      }
    }
    (fd == STDIN_FILENO    ? reopened.input
     : fd == STDOUT_FILENO ? reopened.output
                           : reopened.error) = true;
  }
  return reopened;
}

ScopedSignal::ScopedSignal(int signal_number, Disposition disposition)
    : signal_number_(signal_number) {
  struct sigaction action{};
  action.sa_handler = disposition == Disposition::ignore ? SIG_IGN : SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  install(action);
}

ScopedSignal::ScopedSignal(int signal_number, void (*handler)(int), int flags,
                           std::span<const int> blocked)
    : signal_number_(signal_number) {
  struct sigaction action{};
  action.sa_handler = handler;
  // With SA_RESTART absent from the flags, a blocking call that the handler interrupts can fail
  // with EINTR.
  action.sa_flags = flags;
  ::sigemptyset(&action.sa_mask);
  for (int held : blocked) {
    ::sigaddset(&action.sa_mask, held);
  }
  install(action);
}

void ScopedSignal::install(const struct sigaction& action) {
  // previous_ means something only when this succeeds. A failure, as for SIGKILL, is not reported,
  // and the destructor then changes nothing.
  installed_ = ::sigaction(signal_number_, &action, &previous_) == 0;
}

// Guards on the same signal must end in the reverse order of their start; otherwise the later one
// brings back the handler of a guard that is already gone.
ScopedSignal::~ScopedSignal() {
  if (installed_) {
    ::sigaction(signal_number_, &previous_, nullptr);
  }
}

bool is_ignored(int signal_number) {
  struct sigaction current{};
  // The null action only asks. A failed query counts as not ignored.
  return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Ends by the signal itself, so that the parent's wait sees a death by signal and not an exit
// code. The signal is unblocked before it is raised, as a blocked one would only stay pending.
void end_by_signal(int signal_number) {
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // Reached when the default action does not end the process, as for SIGCHLD. _Exit runs no exit
  // handlers and flushes no streams.
  std::_Exit(128 + signal_number);
}

bool ChildEnd::exited() const {
  return WIFEXITED(status);
}

// Has a meaning only when exited() is true.
int ChildEnd::exit_code() const {
  return WEXITSTATUS(status);
}

int ChildEnd::ending_signal() const {
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// SIGINT, number 2, gives 130, and so does a child that exits with 130; ending_signal tells the
// two apart.
int ChildEnd::shell_status() const {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

namespace {

// The child that forwarded signals go to, and the first one that came.
volatile sig_atomic_t forward_to_pid = 0;
// Zero stands for no signal yet, as it stands for no child in forward_to_pid. A handler may share
// this type with the code it interrupts.
volatile sig_atomic_t first_forwarded = 0;

extern "C" void forward_signal(int signal_number) {
  // The handler can run between a failed call and the reading of its errno, and kill may set errno
  // too.
  const int saved_errno = errno;
  if (first_forwarded == 0) {
    first_forwarded = signal_number;
  }
  // Before the start the signal is only recorded; kill with a process id of 0 would reach this
  // process's own group.
  if (forward_to_pid > 0) {
    ::kill(static_cast<pid_t>(forward_to_pid), signal_number);
  }
  errno = saved_errno;
}

// posix_spawn's attributes, destroyed on every way out.
class SpawnAttributes {
 public:
  SpawnAttributes() : error_(::posix_spawnattr_init(&attributes_)) {}
  ~SpawnAttributes() {
    if (error_ == 0) {
      ::posix_spawnattr_destroy(&attributes_);
    }
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The first error any step gave, 0 when all took.
  [[nodiscard]] int set_up(std::span<const int> default_signals) {
    sigset_t defaults;
    ::sigemptyset(&defaults);
    for (int signal_number : default_signals) {
      ::sigaddset(&defaults, signal_number);
    }
    // The child starts with nothing blocked, whatever this thread blocks.
    sigset_t no_mask;
    ::sigemptyset(&no_mask);
    if (error_ == 0) {
      // An ignored signal stays ignored across exec, so one that the child should take by default
      // has to be listed.
      error_ = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    }
    if (error_ == 0) {
      error_ = ::posix_spawnattr_setsigmask(&attributes_, &no_mask);
    }
    if (error_ == 0) {
      // Without these flags posix_spawn pays no heed to the two sets.
      error_ =
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    return error_;
  }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  int error_;
};

// Waits until the child has ended, leaving it unreaped, so that its process
// id cannot be taken by another process while signals may still go to it.
Result<void> wait_for_end(pid_t pid) {
  siginfo_t info{};
  return retrying_void(
      [&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT); });
}

}  // namespace

// Blocks until the child has ended. An error at SpawnStage::start comes from the attributes or
// posix_spawn, one at SpawnStage::wait after a child was started. The path is used as given,
// without a search of PATH.
std::expected<ChildEnd, SpawnError> spawn_and_wait(const SpawnOptions& options) {
  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 1);
  for (const std::string& argument : options.arguments) {
    // posix_spawn's signature wants char*, though it leaves the strings alone. The pointers hold
    // because options keeps the strings throughout.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (int error = attributes.set_up(options.default_signals); error != 0) {
    return std::unexpected(SpawnError{SpawnStage::start, Error{error}});
  }

  // The handlers are set before the start, so that nothing can fail
  // between start and wait. A signal that comes before the child's process
  // id is known is recorded, and passed on as soon as it is. Signals this
  // process ignores are not passed on: the child inherits the same
  // indifference to them.
  first_forwarded = 0;
  forward_to_pid = 0;
  std::vector<int> forwarded;
  for (int signal_number : options.forwarded_signals) {
    if (!is_ignored(signal_number)) {
      forwarded.push_back(signal_number);
    }
  }
  // A deque grows without moving its elements, so each guard stays where it was built.
  std::deque<ScopedSignal> handlers;
  for (int signal_number : forwarded) {
    // Each handler blocks the whole forwarded set while it runs, so another cannot come between
    // its test and its setting of first_forwarded.
    handlers.emplace_back(signal_number, forward_signal, SA_RESTART, forwarded);
  }
  pid_t pid = 0;
  char* const* environment = options.environment != nullptr ? options.environment : environ;
  if (int error =
          ::posix_spawn(&pid, options.path, nullptr, attributes.get(), argv.data(), environment);
      error != 0) {
    return std::unexpected(SpawnError{SpawnStage::start, Error{error}});
  }
  // Stored before the early signal is looked at: the other way round, a first signal landing
  // between the two would be recorded but not passed on.
  forward_to_pid = pid;
  if (const int early = first_forwarded; early != 0) {
    ::kill(pid, early);
  }
  const Result<void> waited = wait_for_end(pid);
  // Still unreaped, the child's process id is not anyone else's yet.
  forward_to_pid = 0;

  ChildEnd end;
  end.forwarded_signal = first_forwarded;
  int status = 0;
  auto reaped = retrying([&] { return ::waitpid(pid, &status, 0); });
  // Looked at only after the reaping, so that a failed wait still tries to reap the child. The
  // wait's error is reported first.
  if (!waited || !reaped) {
    return std::unexpected(SpawnError{SpawnStage::wait, !waited ? waited.error() : reaped.error()});
  }
  end.status = status;
  // The handlers go in the reverse order of their start.
  while (!handlers.empty()) {
    // A deque's own destructor promises no order. If a signal is listed twice, the second guard
    // has to go first for the original disposition to come back.
    handlers.pop_back();
  }
  return end;
}

}  // namespace huskal::sys
