// The DOS-style services on a POSIX system, each over the system's calls.
#include "platform/posix_dos.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix_errors.hpp"
#include "platform/system.hpp"
#include "platform/terminal_key.hpp"

namespace huskal::platform {

namespace {

// True when the directory that would hold `name` does not exist, which
// turns "file not found" into "path not found".
bool directory_part_missing(const std::string& name) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) {
    return false;
  }
  auto st = sys::stat(name.substr(0, slash).c_str());
  if (!st) {
    return st.error().number == ENOENT || st.error().number == ENOTDIR;
  }
  return !S_ISDIR(st->st_mode);
}

std::unexpected<Failure> named_failure(sys::Error error, Service service, const std::string& name) {
  return std::unexpected(failure_from_errno(
      error.number,
      {.service = service,
       .directory_part_missing = error.number == ENOENT && directory_part_missing(name)}));
}

// A transfer's critical error names the kind of device it was for.
std::unexpected<Failure> transfer_failure(sys::Error error, Service service, int fd) {
  auto st = sys::fstat(fd);
  DeviceKind device = st && S_ISCHR(st->st_mode) ? DeviceKind::character : DeviceKind::disk;
  return std::unexpected(failure_from_errno(error.number, {.service = service, .device = device}));
}

std::unexpected<Failure> handle_failure(sys::Error error) {
  return std::unexpected(failure_from_errno(error.number, {.service = Service::handle}));
}

std::string base_name(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The read-ahead buffer: one for the process, as the run-time reads one file
// at a time. It lies in the program's data from the start, so that reading
// ahead takes no memory that could run out.
constexpr std::size_t read_ahead_bytes = 64 * 1024;
alignas(4096) std::byte read_ahead_storage[read_ahead_bytes];
bool read_ahead_storage_taken = false;

// The suite's interpreter, beside the running program. Without the
// program's own location there is no safe guess: an empty name fails to
// launch rather than run something from the current directory.
std::string interpreter_beside_program() {
  auto self = sys::readlink("/proc/self/exe");
  if (!self) {
    return {};
  }
  std::size_t slash = self->rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return self->substr(0, slash) + "/huskal-command";
}

}  // namespace

PosixDos::PosixDos(char** envp) : envp_(envp) {
  // Output that cannot be delivered is lost without an error, as on DOS: a
  // reader of standard output that has gone away must not end the program.
  ::signal(SIGPIPE, SIG_IGN);
}

PosixDos::~PosixDos() {
  release_read_ahead();
}

void PosixDos::release_read_ahead() {
  if (read_ahead_) {
    read_ahead_.reset();
    read_ahead_storage_taken = false;
  }
}

std::uint8_t PosixDos::version_major() {
  // The services behave as those of DOS 5: the extended error is there.
  constexpr std::uint8_t dos_version = 5;
  return dos_version;
}

std::uint8_t PosixDos::current_drive() {
  // The POSIX tree is drive C: (0 is A:).
  constexpr std::uint8_t drive_c = 2;
  return drive_c;
}

Result<std::uint64_t> PosixDos::free_space(std::uint8_t) {
  auto vfs = sys::statvfs(".");
  if (!vfs) {
    return std::unexpected(
        failure_from_errno(vfs.error().number, {.service = Service::drive_query}));
  }
  return static_cast<std::uint64_t>(vfs->f_bavail) * static_cast<std::uint64_t>(vfs->f_frsize);
}

Result<std::string> PosixDos::current_directory(std::uint8_t) {
  auto query_failure = [](int error_number) {
    return std::unexpected(failure_from_errno(error_number, {.service = Service::drive_query}));
  };
  auto path = sys::getcwd();
  if (!path) {
    return query_failure(path.error().number);
  }
  // A removed directory may still be reported, by its old name or a made-up
  // one; it counts only when the name leads to the directory we are in.
  if (path->empty() || path->front() != '/') {
    return query_failure(ENOENT);
  }
  auto here = sys::stat(".");
  if (!here) {
    return query_failure(here.error().number);
  }
  auto named = sys::stat(path->c_str());
  if (!named) {
    return query_failure(named.error().number);
  }
  if (here->st_dev != named->st_dev || here->st_ino != named->st_ino) {
    return query_failure(ENOENT);
  }

  std::string dos_path = path->substr(1);
  for (char& c : dos_path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return dos_path;
}

Result<Handle> PosixDos::open_read(std::string_view name) {
  const std::string path(name);
  // A symbolic link is never followed (it could lead to a device that never
  // ends), and a FIFO or a socket, which DOS does not have, is never opened
  // (a FIFO with an endless writer would be read for ever): each is answered
  // as a file that is not there. They are looked for before the open, so
  // that a writer waiting for a reader is not let go, and again after it,
  // for one put in place meanwhile; O_NONBLOCK keeps that open from waiting.
  auto is_missing_kind = [](const struct stat& st) {
    return S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  };
  if (auto st = sys::lstat(path.c_str()); st && is_missing_kind(*st)) {
    return refused(DosCode::file_not_found);
  }
  auto fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (!fd && (fd.error().number == ELOOP || fd.error().number == ENXIO)) {
    if (auto st = sys::lstat(path.c_str()); st && is_missing_kind(*st)) {
      return refused(DosCode::file_not_found);
    }
  }
  if (!fd) {
    return named_failure(fd.error(), Service::open, path);
  }

  auto refuse = [fd = *fd](int error_number) {
    (void)sys::close(fd);
    return std::unexpected(failure_from_errno(error_number, {.service = Service::open}));
  };
  auto st = sys::fstat(*fd);
  if (!st) {
    return refuse(st.error().number);
  }
  if (S_ISDIR(st->st_mode)) {
    return refuse(EISDIR);
  }
  if (is_missing_kind(*st)) {
    (void)sys::close(*fd);
    return refused(DosCode::file_not_found);
  }
  // Reads of a regular file never wait, whatever O_NONBLOCK says; for a
  // device later reads wait as reads of a file do.
  if (!S_ISREG(st->st_mode)) {
    auto flags = sys::fcntl(*fd, F_GETFL);
    if (!flags) {
      return refuse(flags.error().number);
    }
    if (auto cleared = sys::fcntl(*fd, F_SETFL, *flags & ~O_NONBLOCK); !cleared) {
      return refuse(cleared.error().number);
    }
  }
  // A regular file is read ahead, into the one buffer while it is free;
  // devices give what they have when asked, as they always do.
  if (S_ISREG(st->st_mode) && !read_ahead_storage_taken) {
    read_ahead_storage_taken = true;
    read_ahead_.emplace(
        *fd, ReadAhead([fd = *fd](std::span<std::byte> into) { return sys::read(fd, into); },
                       read_ahead_storage));
  }
  return *fd;
}

Result<std::size_t> PosixDos::read(Handle handle, std::span<std::byte> into) {
  auto n = read_ahead_ && read_ahead_->first == handle ? read_ahead_->second.read(into)
                                                       : sys::read(handle, into);
  if (!n) {
    return transfer_failure(n.error(), Service::read, handle);
  }
  return *n;
}

Result<std::size_t> PosixDos::write(Handle handle, std::span<const std::byte> bytes) {
  auto n = sys::write(handle, bytes);
  if (!n) {
    return transfer_failure(n.error(), Service::write, handle);
  }
  return *n;
}

Result<void> PosixDos::close(Handle handle) {
  if (read_ahead_ && read_ahead_->first == handle) {
    release_read_ahead();
  }
  if (auto closed = sys::close(handle); !closed) {
    return handle_failure(closed.error());
  }
  return {};
}

Result<DeviceInfo> PosixDos::device_info(Handle handle) {
  // The file read ahead is known to be a regular file.
  if (read_ahead_ && read_ahead_->first == handle) {
    return DeviceInfo{};
  }
  auto st = sys::fstat(handle);
  if (!st) {
    return handle_failure(st.error());
  }
  if (!S_ISCHR(st->st_mode)) {
    return DeviceInfo{};
  }
  // A character device is the console exactly when it is a terminal.
  const bool console = ::isatty(handle) == 1;
  return DeviceInfo{.character_device = true,
                    .console_input = console && handle == stdin_handle,
                    .console_output = console && handle != stdin_handle};
}

Result<void> PosixDos::set_raw_mode(Handle handle) {
  // The terminal is put into raw mode only for the key prompt's wait.
  if (auto st = sys::fstat(handle); !st) {
    return handle_failure(st.error());
  }
  return {};
}

Result<std::vector<std::string>> PosixDos::find_files(std::string_view name,
                                                      std::uint8_t attributes) {
  const std::string path(name);
  if (path.find_first_of("*?") != std::string::npos) {
    return refused(DosCode::file_not_found);
  }
  // lstat, so that a symbolic link is never taken for the file it names.
  auto st = sys::lstat(path.c_str());
  if (!st) {
    return named_failure(st.error(), Service::find, path);
  }
  if (!S_ISREG(st->st_mode)) {
    return refused(DosCode::no_more_files);
  }

  const std::string found = base_name(path);
  // Read-only is found by any search, so it need not be looked at.
  std::uint8_t found_attributes = 0;
  if (found.starts_with('.')) {
    found_attributes |= attribute::hidden;
  }
  // The other bits are found only when asked for.
  constexpr std::uint8_t searchable = attribute::hidden | attribute::system | attribute::directory;
  if ((found_attributes & searchable & ~attributes) != 0) {
    return refused(DosCode::no_more_files);
  }
  return std::vector<std::string>{found};
}

Result<void> PosixDos::remove(std::string_view name) {
  const std::string path(name);
  auto st = sys::lstat(path.c_str());
  if (!st) {
    return named_failure(st.error(), Service::remove, path);
  }
  // Checked here rather than left to unlink(), so that root is refused too.
  if (S_ISDIR(st->st_mode) || (S_ISREG(st->st_mode) && sys::is_read_only(path.c_str(), *st))) {
    return refused(DosCode::access_denied);
  }
  if (auto removed = sys::unlink(path.c_str()); !removed) {
    return named_failure(removed.error(), Service::remove, path);
  }
  return {};
}

ClockReading PosixDos::time_of_day() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return ClockReading{.hours = local.tm_hour,
                      .minutes = local.tm_min,
                      .seconds = local.tm_sec,
                      .hundredths = static_cast<int>(now.tv_nsec / 10'000'000)};
}

std::span<const std::string> PosixDos::environment() {
  // Copied when first asked for, by the preparation (the "NO87=" test),
  // where memory running out is the start failure "Out of memory", never an
  // abort.
  if (!environment_copied_) {
    for (char** entry = envp_; entry != nullptr && *entry != nullptr; ++entry) {
      environment_.emplace_back(*entry);
    }
    environment_copied_ = true;
  }
  return environment_;
}

std::string PosixDos::default_interpreter() {
  // Where the program lies does not change while it runs.
  if (!interpreter_) {
    interpreter_ = interpreter_beside_program();
  }
  return *interpreter_;
}

LaunchResult PosixDos::execute(const std::string& program, std::span<const std::string> args) {
  std::vector<std::string> arguments;
  arguments.reserve(args.size() + 1);
  arguments.push_back(program);
  arguments.insert(arguments.end(), args.begin(), args.end());

  // The child can be interrupted as usual, and meets a closed pipe as
  // usual, whatever the program ignores. A request to end the program
  // (SIGTERM, SIGHUP) is passed on to the child; once it has ended, the
  // program ends as that signal says, with nothing more done.
  constexpr int child_defaults[] = {SIGINT, SIGQUIT, SIGPIPE};
  auto ended = sys::spawn_and_wait({.path = program.c_str(),
                                    .arguments = arguments,
                                    .default_signals = child_defaults,
                                    .forwarded_signals = sys::termination_signals});
  if (ended && ended->forwarded_signal != 0) {
    sys::end_by_signal(ended->forwarded_signal);
  }
  if (ended || ended.error().stage == sys::SpawnStage::wait) {
    // The exit status is not kept; a failed wait still means the program ran.
    return LaunchResult{LaunchOutcome::ran};
  }
  const int error_number = ended.error().error.number;
  Failure failure = failure_from_errno(
      error_number,
      {.service = Service::launch,
       .directory_part_missing = error_number == ENOENT && directory_part_missing(program)});
  const Refusal* refusal = std::get_if<Refusal>(&failure);
  DosCode code = refusal != nullptr ? refusal->code : DosCode::access_denied;
  if (code == DosCode::insufficient_memory) {
    return LaunchResult{LaunchOutcome::no_memory, code};
  }
  return LaunchResult{LaunchOutcome::not_started, code};
}

void PosixDos::console_output(char c) {
  (void)sys::write(STDOUT_FILENO, std::as_bytes(std::span(&c, 1)));
}

int PosixDos::console_columns() {
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (auto size = sys::window_size(fd); size && size->ws_col > 0) {
      return size->ws_col;
    }
  }
  return 80;
}

void PosixDos::wait_for_key() {
  wait_for_terminal_key();
}

void PosixDos::ignore_interrupt_keys() {
  // Ignoring twice must not lose the actions from before the first time.
  if (!ignored_interrupt_) {
    ignored_interrupt_.emplace(SIGINT, sys::Disposition::ignore);
    ignored_quit_.emplace(SIGQUIT, sys::Disposition::ignore);
  }
}

void PosixDos::restore_interrupt_keys() {
  ignored_quit_.reset();
  ignored_interrupt_.reset();
}

void PosixDos::terminate(std::uint8_t exit_code) {
  std::_Exit(exit_code);
}

}  // namespace huskal::platform
