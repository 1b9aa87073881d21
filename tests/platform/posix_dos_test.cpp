// Cases only the POSIX implementation has: errno mapping, odd files, launching, the terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_dos.hpp"
#include "platform/posix_errors.hpp"
#include "support/files.hpp"
#include "support/terminal.hpp"
#include "temp_directory.hpp"

// Checks PosixDos on a real file system, with real child processes and a pseudo-terminal, and
// checks by a table how failure_from_errno turns an errno value into a DOS failure. Most tests go
// through a fixture that gives each of them a fresh directory, which is also the current one, so
// bare names such as "SUB" land inside it. The refusals a test expects are built by one helper and
// compared whole. The current directory, signal actions, environment and standard descriptors
// belong to the whole process, so a test that changes them has to put them back before the next
// one runs.
extern char** environ;

namespace huskal::platform {
namespace {

using testing::TempDirectory;
using testing::write_file;

// Gives the symbol, such as "ENOENT", for trace text. strerrorname_np is a GNU extension that
// returns null for a number it does not know, and the plain number is shown then.
std::string errno_name(int error_number) {
  const char* name = ::strerrorname_np(error_number);
  return name != nullptr ? name : std::to_string(error_number);
}

// The rows name only the context fields that matter to them. Those expecting a disk error without
// setting a device therefore also pin down that an unset device counts as a disk.
TEST(FailureFromErrno, FollowsTheTable) {
  constexpr DeviceKind disk = DeviceKind::disk;
  constexpr DeviceKind character = DeviceKind::character;
  struct Case {
    int error_number;
    ErrnoContext context;
    Failure expected;
  };
  // One errno may give different answers by service and device. EAGAIN is insufficient memory for
  // a launch but critical error 12 for a read from a character device; ETIMEDOUT is critical error
  // 2 on a character device and 12 on a disk; EROFS is critical for write and remove but a plain
  // refusal for open. A change to the mapping has to keep these pairs apart.
  const Case cases[] = {
      {ENOENT, {.service = Service::open}, Refusal{DosCode::file_not_found}},
      {ENOENT,
       {.service = Service::open, .directory_part_missing = true},
       Refusal{DosCode::path_not_found}},
      {ENOENT, {.service = Service::remove}, Refusal{DosCode::file_not_found}},
      {ENOENT, {.service = Service::find}, Refusal{DosCode::no_more_files}},
      {ENOENT,
       {.service = Service::find, .directory_part_missing = true},
       Refusal{DosCode::path_not_found}},
      {ENOENT, {.service = Service::launch}, Refusal{DosCode::file_not_found}},
      {ENOTDIR, {.service = Service::open}, Refusal{DosCode::path_not_found}},
      {ELOOP, {.service = Service::open}, Refusal{DosCode::path_not_found}},
      {ENAMETOOLONG, {.service = Service::find}, Refusal{DosCode::path_not_found}},
      {EMFILE, {.service = Service::open}, Refusal{DosCode::too_many_open_files}},
      {ENFILE, {.service = Service::open}, Refusal{DosCode::too_many_open_files}},
      {EACCES, {.service = Service::open}, Refusal{DosCode::access_denied}},
      {EPERM, {.service = Service::remove}, Refusal{DosCode::access_denied}},
      {EISDIR, {.service = Service::open}, Refusal{DosCode::access_denied}},
      {EACCES, {.service = Service::launch}, Refusal{DosCode::access_denied}},
      {EBUSY,
       {.service = Service::remove},
       Refusal{DosCode::access_denied, ExtendedError::sharing_violation}},
      {ETXTBSY,
       {.service = Service::open},
       Refusal{DosCode::access_denied, ExtendedError::sharing_violation}},
      {ENOMEM, {.service = Service::open}, Refusal{DosCode::insufficient_memory}},
      {ENOMEM, {.service = Service::launch}, Refusal{DosCode::insufficient_memory}},
      {EAGAIN, {.service = Service::launch}, Refusal{DosCode::insufficient_memory}},
      {E2BIG, {.service = Service::launch}, Refusal{DosCode::bad_environment}},
      {ENOEXEC, {.service = Service::launch}, Refusal{DosCode::bad_format}},
      {EBADF, {.service = Service::read}, Refusal{DosCode::invalid_handle}},
      {EBADF, {.service = Service::handle}, Refusal{DosCode::invalid_handle}},
      {EROFS, {.service = Service::write}, CriticalError{0, disk}},
      {EROFS, {.service = Service::remove}, CriticalError{0, disk}},
      {EROFS, {.service = Service::open}, Refusal{DosCode::access_denied}},
      {ENOMEDIUM, {.service = Service::open}, CriticalError{2, disk}},
      {ENOMEDIUM, {.service = Service::read}, CriticalError{2, disk}},
      {EMEDIUMTYPE, {.service = Service::find}, CriticalError{7, disk}},
      {ETIMEDOUT, {.service = Service::write, .device = character}, CriticalError{2, character}},
      {ETIMEDOUT, {.service = Service::read, .device = disk}, CriticalError{12, disk}},
      {EIO, {.service = Service::read}, CriticalError{12, disk}},
      {EIO, {.service = Service::write, .device = character}, CriticalError{12, character}},
      {EIO, {.service = Service::open}, CriticalError{12, disk}},
      {EAGAIN, {.service = Service::read, .device = character}, CriticalError{12, character}},
      {ENOSPC, {.service = Service::write}, CriticalError{12, disk}},
      {EINVAL, {.service = Service::open}, Refusal{DosCode::access_denied}},
      {EIO, {.service = Service::launch}, Refusal{DosCode::access_denied}},
      // The drive functions know only one failure.
      {ENOENT, {.service = Service::drive_query}, Refusal{DosCode::invalid_drive}},
      {EIO, {.service = Service::drive_query}, Refusal{DosCode::invalid_drive}},
  };
  for (const Case& c : cases) {
    // The check below does not stop the loop, so this label is what tells several failing rows
    // apart. The service appears as its enumerator's number.
    SCOPED_TRACE(errno_name(c.error_number) + " for service " +
                 std::to_string(static_cast<int>(c.context.service)));
    EXPECT_EQ(failure_from_errno(c.error_number, c.context), c.expected);
  }
}

// The POSIX implementation in a fresh directory of its own.
class PosixDosTest : public ::testing::Test {
 protected:
  // Declared before dos_, so the directory is in place when dos_ is built and is removed only
  // after dos_ is gone.
  TempDirectory directory_;
  PosixDos dos_{environ};
};

// Returns the general Failure, not Refusal, so the result compares directly with the error() of a
// failed call. Only the code is set; a refusal that carried another extended error would not be
// equal.
Failure refusal(DosCode code) {
  return Refusal{code};
}

// Keeps "cannot be opened" (nullopt) apart from "empty" (an empty string), which the tests need to
// prove that a file was not made. Binary mode leaves line ends as they are.
std::optional<std::string> file_content(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each name goes through open, find and remove in that order. Remove comes last because a wrong
// success there would change what the other two see.
TEST_F(PosixDosTest, NamesThatAreNotFilesAreRefused) {
  write_file("FILE.TXT", "x");
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  struct Case {
    const char* name;
    DosCode open, find, remove;
  };
  // The part before the last slash decides first. NODIR is missing and FILE.TXT is no directory,
  // so all three services answer path_not_found. SUB exists, so for SUB/ABSENT only the last name
  // is missing: file_not_found for open and remove, no_more_files for find. The empty name is
  // answered in the same way.
  const Case cases[] = {
      {"SUB", DosCode::access_denied, DosCode::no_more_files, DosCode::access_denied},
      {"NODIR/X.TXT", DosCode::path_not_found, DosCode::path_not_found, DosCode::path_not_found},
      {"FILE.TXT/X", DosCode::path_not_found, DosCode::path_not_found, DosCode::path_not_found},
      {"SUB/ABSENT", DosCode::file_not_found, DosCode::no_more_files, DosCode::file_not_found},
      {"", DosCode::file_not_found, DosCode::no_more_files, DosCode::file_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The assertions on success end the test at once, because error() has a meaning only after a
    // failure.
    auto opened = dos_.open_read(c.name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), refusal(c.open));
    auto found = dos_.find_files(c.name, 0x17);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), refusal(c.find));
    auto removed = dos_.remove(c.name);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), refusal(c.remove));
  }
  struct stat st{};
  EXPECT_EQ(::stat("SUB", &st), 0) << "the directory stays";
}

// A link counts by what it is, not by what it points to: HOLD leads to a regular file and is still
// not found. The dot stands for a directory that exists, and it gets the same answer.
TEST_F(PosixDosTest, FindFilesTakesOnlyRegularFiles) {
  write_file("TARGET.TXT", "t");
  ASSERT_EQ(::symlink("TARGET.TXT", "HOLD"), 0);
  ASSERT_EQ(::symlink("NOWHERE", "DANGLING"), 0);
  // No process holds the other end of this FIFO, so a search that opened it for reading in
  // blocking mode would hang here instead of failing.
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", "DEVICE"), 0);
  for (const char* name : {"HOLD", "DANGLING", "PIPE", "DEVICE", "."}) {
    SCOPED_TRACE(name);
    auto found = dos_.find_files(name, 0x17);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), refusal(DosCode::no_more_files));
  }
  // The file that HOLD points to is found under its own name, so the refusals above come from the
  // kind of entry and not from a missing target.
  EXPECT_TRUE(dos_.find_files("TARGET.TXT", 0));
}

// The result holds the last part of the path only; a caller that wants to open the file has to put
// "SUB/" in front again.
TEST_F(PosixDosTest, FindFilesGivesTheNameWithoutItsDirectory) {
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  write_file("SUB/INNER.TXT", "i");
  auto found = dos_.find_files("SUB/INNER.TXT", 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, std::vector<std::string>{"INNER.TXT"});
}

TEST_F(PosixDosTest, RemovingALinkLeavesItsTarget) {
  // Mode 0444 makes the target read-only. A writability check that followed the link would, for a
  // user other than root, refuse the delete, so success below shows that the link itself is
  // judged.
  write_file("TARGET.TXT", "t", 0444);
  ASSERT_EQ(::symlink("TARGET.TXT", "HOLD"), 0);
  ASSERT_TRUE(dos_.remove("HOLD"));
  struct stat st{};
  // lstat looks at the name HOLD itself, where stat would go on to the target.
  EXPECT_NE(::lstat("HOLD", &st), 0);
  EXPECT_EQ(file_content("TARGET.TXT"), "t");
}

// Covers links to a file, an endless device, a directory, nothing, and the link itself. For open,
// the errno table turns a bare ELOOP into path_not_found, so the file_not_found expected here
// needs a final link to be told apart from other failures of that kind.
TEST_F(PosixDosTest, OpeningNeverFollowsASymbolicLink) {
  write_file("TARGET.TXT", "t");
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  // clang-format off
  const std::pair<const char*, const char*> links[] = {
      {"TOFILE", "TARGET.TXT"},
      {"TOZERO", "/dev/zero"},
      {"TODIR", "SUB"},
      {"DANGLING", "NOWHERE"},
      {"LOOP", "LOOP"},
  };
  // clang-format on
  for (const auto& [name, target] : links) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::symlink(target, name), 0);
    auto opened = dos_.open_read(name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), refusal(DosCode::file_not_found)) << "as a file that is not there";
  }
  // The target still opens by its own name, which shows that the first refusal was due to the
  // link.
  auto opened = dos_.open_read("TARGET.TXT");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(dos_.close(*opened));
}

// As another user than the owner, in a directory anyone may write: a file
// this process may not write is read-only, so its delete is refused. Exits
// 0 when it is, and the user's own file is deleted.
int delete_as_another_user(const std::string& foreign, const std::string& own) {
  // The group goes first: once the user is no longer root, the process may not change its group.
  // The results 10, 11 and 12 tell the parent which step went wrong.
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
    return 10;
  }
  PosixDos dos(nullptr);
  // Success is tested before error() is read, since there is an error to compare only when the
  // delete failed.
  if (auto removed = dos.remove(foreign);
      removed || removed.error() != refusal(DosCode::access_denied)) {
    return 11;
  }
  // Written after the change of user, so the new user owns this file and may write it. The same
  // directory and the same call then give the opposite answer.
  write_file(own, "mine");
  return dos.remove(own) ? 0 : 12;
}

TEST_F(PosixDosTest, AFileThisProcessMayNotWriteIsReadOnly) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a file of another user";
  }
  // POSIX lets anyone who may write a directory unlink the files in it, whoever owns them. With
  // 0777 the kernel alone would allow the delete, so the refusal has to come from PosixDos looking
  // at the file's own permissions.
  ASSERT_EQ(::chmod(directory_.path().c_str(), 0777), 0);
  const std::string foreign = directory_.path() + "/HOLD";
  write_file(foreign, "not yours");
  // Set explicitly, so the umask has no say: root may write the file, others may only read it.
  ASSERT_EQ(::chmod(foreign.c_str(), 0644), 0);
  // Giving up root cannot be undone, so it happens in a child and the test process keeps its
  // rights for the tests that follow.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _Exit skips destructors and stream flushing. A normal exit could remove the directory under
    // the parent or print buffered test output a second time.
    std::_Exit(delete_as_another_user(foreign, directory_.path() + "/OWN"));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code in the next line has a meaning only when the child ended by exiting, not by a
  // signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(file_content(foreign), "not yours");
}

// A FIFO or a socket has no DOS counterpart, and a FIFO with an endless
// writer would be read for ever: each is answered as a file that is not
// there, and left as it is.
TEST_F(PosixDosTest, OpeningAFifoOrASocketIsAsOfAFileThatIsNotThere) {
  // Nobody writes to PIPE, so a plain blocking open for reading would wait for ever. FED, made
  // next, is the opposite case, with a writer and data ready.
  ASSERT_EQ(::mkfifo("PIPE", 0644), 0);
  ASSERT_EQ(::mkfifo("FED", 0644), 0);
  // A writer that holds the FIFO open, with data waiting.
  const int writer = ::open("FED", O_RDWR | O_CLOEXEC);
  // On Linux, O_RDWR opens a FIFO at once without waiting for a peer, and the same descriptor can
  // read the bytes back at the end.
  ASSERT_GE(writer, 0);
  // Four letters, five spaces, three letters, CR and LF make 14 bytes. The same count is expected
  // back after the loop, so even one byte consumed by open_read would show.
  ASSERT_EQ(::write(writer, "BOOM     VOC\r\n", 14), 14);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A bare name, relative to the current directory, fits the short sun_path field however long the
  // path of the temporary directory is.
  std::strcpy(address.sun_path, "SOCK");
  // Binding is what creates the SOCK entry in the directory.
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  for (const char* name : {"PIPE", "FED", "SOCK"}) {
    SCOPED_TRACE(name);
    auto opened = dos_.open_read(name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), refusal(DosCode::file_not_found));
  }
  char waiting[16];
  EXPECT_EQ(::read(writer, waiting, sizeof waiting), 14) << "nothing was read from the FIFO";
  ::close(writer);
  ::close(listening);
}

// A character device is opened and read as written (the run-time asks it
// for one byte a read); only root can make one in a folder.
TEST_F(PosixDosTest, ACharacterDeviceOpensAsOne) {
  // On Linux, major 1 and minor 3 are the null device, so NULL behaves as /dev/null does but lies
  // in the test's own directory.
  if (::mknod("NULL", S_IFCHR | 0644, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
  }
  auto handle = dos_.open_read("NULL");
  // A file system mounted without device support lets the node be made but fails its open with
  // EACCES, which arrives as access_denied. That says nothing about PosixDos, so the test is
  // skipped.
  if (!handle && handle.error() == refusal(DosCode::access_denied)) {
    GTEST_SKIP() << "devices are not opened on this file system";
  }
  ASSERT_TRUE(handle);
  auto info = dos_.device_info(*handle);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->character_device);
  // The handle is the descriptor number itself, so fcntl can inspect it. F_GETFL gives the flags
  // of the open file and F_GETFD, used next, those of the descriptor.
  EXPECT_EQ(::fcntl(*handle, F_GETFL) & O_NONBLOCK, 0) << "later reads wait as reads of a file do";
  EXPECT_NE(::fcntl(*handle, F_GETFD) & FD_CLOEXEC, 0) << "a launched program does not inherit it";
  std::byte into[1];
  // The null device is at its end from the start, so the read succeeds with a count of 0 instead
  // of failing.
  EXPECT_EQ(dos_.read(*handle, into), 0u);
  EXPECT_TRUE(dos_.close(*handle));
}

// Tells two things apart: /dev/null is a character device but not the console, while a file and a
// pipe are neither. The expected values leave unnamed fields at their defaults.
TEST_F(PosixDosTest, DeviceInformationCallsOnlyATerminalTheConsole) {
  write_file("FILE.TXT", "x");
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int file_fd = ::open("FILE.TXT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  ASSERT_GE(file_fd, 0);
  struct Case {
    const char* what;
    int fd;
    DeviceInfo expected;
  };
  const Case cases[] = {
      {"/dev/null", null_fd, DeviceInfo{.character_device = true}},
      {"a file", file_fd, DeviceInfo{}},
      {"a pipe", pipe_ends[0], DeviceInfo{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = dos_.device_info(c.fd);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, c.expected);
  }
  for (int fd : {null_fd, file_fd, pipe_ends[0], pipe_ends[1]}) {
    ::close(fd);
  }
  // Nothing is opened between the closes and this call, so the number cannot have been given to
  // another file and is a bad handle.
  auto info = dos_.device_info(file_fd);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), refusal(DosCode::invalid_handle));
}

TEST_F(PosixDosTest, CurrentDirectoryIsThePathWithBackslashes) {
  // The temporary directory may itself be reached through a link.
  char real[4096];
  ASSERT_NE(::realpath(directory_.path().c_str(), real), nullptr);
  // DOS gives the current directory without a leading separator, so "/tmp/x" becomes "tmp/x" here
  // and "tmp\x" after the loop.
  std::string expected = std::string(real).substr(1);
  for (char& c : expected) {
    if (c == '/') {
      c = '\\';
    }
  }
  EXPECT_EQ(dos_.current_directory(2), expected);
  EXPECT_TRUE(dos_.free_space(2));
}

TEST_F(PosixDosTest, ARemovedCurrentDirectoryCannotBeQueried) {
  ASSERT_EQ(::mkdir("DOOMED", 0755), 0);
  ASSERT_EQ(::chdir("DOOMED"), 0);
  // Linux lets an empty directory be removed while a process stands in it; afterwards getcwd has
  // no path to give. The name is absolute because the relative one would be looked up inside
  // DOOMED.
  ASSERT_EQ(::rmdir((directory_.path() + "/DOOMED").c_str()), 0);
  // The answer is kept and the process moved back before it is checked, so a failing check does
  // not leave later tests in a deleted directory.
  auto current = dos_.current_directory(2);
  ASSERT_EQ(::chdir(directory_.path().c_str()), 0);
  // The value is printed only if the assertion fails, which is just when there is one.
  ASSERT_FALSE(current) << *current;
  EXPECT_EQ(current.error(), refusal(DosCode::invalid_drive));
}

// The entries come back in order and unedited: the second A is not merged with the first, and
// EMPTY keeps its sign with nothing behind it. A null block counts as an empty one.
TEST_F(PosixDosTest, EnvironmentIsTheBlockGivenAtStart) {
  char a[] = "A=1";
  char b[] = "EMPTY=";
  char c[] = "A=2";
  char* envp[] = {a, b, c, nullptr};
  PosixDos dos(envp);
  std::vector<std::string> got(dos.environment().begin(), dos.environment().end());
  EXPECT_EQ(got, (std::vector<std::string>{"A=1", "EMPTY=", "A=2"}));
  EXPECT_TRUE(PosixDos(nullptr).environment().empty());
}

TEST_F(PosixDosTest, DefaultInterpreterLivesBesideTheProgram) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink adds no terminating zero, so the length has to come from its result. A program at
  // /opt/x/test would give /opt/x/huskal-command below.
  std::string program(self, static_cast<std::size_t>(n));
  EXPECT_EQ(dos_.default_interpreter(), program.substr(0, program.rfind('/')) + "/huskal-command");
}

TEST_F(PosixDosTest, ProgramsThatCannotStartSayWhy) {
  write_file("PLAIN", "not a program\n");
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // ELF is one. One byte and eleven characters make the length of 12.
  write_file("GARBAGE", std::string("\x7f"
                                    "ELF garbage",
                                    12));
  // With the execute bit set, GARBAGE gets past the permission check and fails on its format.
  // PLAIN has no such bit and stops at access_denied.
  ASSERT_EQ(::chmod("GARBAGE", 0755), 0);
  ASSERT_EQ(::mkdir("SUB", 0755), 0);
  const std::string here = directory_.path() + "/";
  struct Case {
    std::string program;
    DosCode code;
  };
  // ABSENT and NODIR/ABSENT both fail with ENOENT; whether the directory part exists separates
  // file_not_found from path_not_found.
  const Case cases[] = {
      {here + "ABSENT", DosCode::file_not_found},
      {here + "NODIR/ABSENT", DosCode::path_not_found},
      {here + "PLAIN", DosCode::access_denied},
      {here + "SUB", DosCode::access_denied},
      {here + "GARBAGE", DosCode::bad_format},
      // The path is used as given, never searched for.
      {"true", DosCode::file_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    LaunchResult result = dos_.execute(c.program, {});
    EXPECT_EQ(result.outcome, LaunchOutcome::not_started);
    EXPECT_EQ(result.code, c.code);
  }
}

TEST_F(PosixDosTest, ALaunchedProgramGetsItsArgumentsAndEnvironment) {
  // Set after dos_ was built, so the child sees it only if it is given the environment as it
  // stands at launch.
  ASSERT_EQ(::setenv("HUSKAL_PLATFORM_PROBE", "seen here", 1), 0);
  // The shell takes the first argument after the script as $0 and the rest as "$@". printf repeats
  // its format for each one, so the empty argument shows up as two bars in a row.
  const std::vector<std::string> args{
      "-c", "printf '%s|' \"$0\" \"$@\" \"$HUSKAL_PLATFORM_PROBE\" > OUT", "zero", "a b", "", "c"};
  LaunchResult result = dos_.execute("/bin/sh", args);
  ::unsetenv("HUSKAL_PLATFORM_PROBE");
  EXPECT_EQ(result.outcome, LaunchOutcome::ran);
  EXPECT_EQ(file_content("OUT"), "zero|a b||c|seen here|");
  // Exit codes 0 and 1 both count as ran: the outcome tells whether the program started, not
  // whether it succeeded.
  EXPECT_EQ(dos_.execute("/bin/true", {}).outcome, LaunchOutcome::ran);
  EXPECT_EQ(dos_.execute("/bin/false", {}).outcome, LaunchOutcome::ran);
}

// An ignored signal stays ignored across exec, so the launch has to undo the ignoring for the
// child while this process keeps it.
TEST_F(PosixDosTest, AChildCanBeInterruptedWhileTheKeysAreIgnored) {
  dos_.ignore_interrupt_keys();
  struct sigaction current{};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  ASSERT_EQ(::sigaction(SIGQUIT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_IGN);

  for (const char* signal_name : {"INT", "QUIT"}) {
    SCOPED_TRACE(signal_name);
    // $$ is the shell's own process number. If the signal works, the shell dies before the echo
    // and MARKER is not made; if it was inherited as ignored, the file appears.
    std::string script = std::string("kill -") + signal_name + " $$; echo survived > MARKER";
    LaunchResult result = dos_.execute("/bin/sh", std::vector<std::string>{"-c", script});
    EXPECT_EQ(result.outcome, LaunchOutcome::ran);
    EXPECT_EQ(file_content("MARKER"), std::nullopt) << "the child ignored the signal";
    ::unlink("MARKER");
  }

  dos_.restore_interrupt_keys();
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
  ASSERT_EQ(::sigaction(SIGQUIT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A second call that saved the actions again would save SIG_IGN over the first ones, and restoring
// would then leave the keys ignored.
TEST_F(PosixDosTest, IgnoringTwiceStillRestoresTheFirstActions) {
  dos_.ignore_interrupt_keys();
  dos_.ignore_interrupt_keys();
  dos_.restore_interrupt_keys();
  struct sigaction current{};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// Points standard input and output at /dev/null for the life of the object.
class WithoutTerminal {
 public:
  // Both descriptors come to share one open of /dev/null, so the extra descriptor can be closed
  // straight away.
  WithoutTerminal() {
    saved_in_ = ::dup(STDIN_FILENO);
    saved_out_ = ::dup(STDOUT_FILENO);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::close(null_fd);
  }
  ~WithoutTerminal() {
    ::dup2(saved_in_, STDIN_FILENO);
    ::dup2(saved_out_, STDOUT_FILENO);
    ::close(saved_in_);
    ::close(saved_out_);
  }

 private:
  // Duplicates that keep the original input and output open while descriptors 0 and 1 lead
  // elsewhere; the destructor copies them back and then closes them.
  int saved_in_;
  int saved_out_;
};

TEST_F(PosixDosTest, NoTerminalMeansEightyColumnsAndNoKey) {
  WithoutTerminal redirected;
  EXPECT_EQ(dos_.console_columns(), 80);
  dos_.wait_for_key();  // returns at once: there is no terminal to read a key from
  auto info = dos_.device_info(stdin_handle);
  ASSERT_TRUE(info);
  // Standard input is a character device here but no terminal, so the console is not reported.
  EXPECT_EQ(*info, DeviceInfo{.character_device = true});
}

// The key prompt's wait on a pseudo-terminal that stands in for standard input.
TEST_F(PosixDosTest, WaitingForAKeyPutsTheTerminalBack) {
  const huskal::testing::Pty pty;
  const int controller = pty.controller();
  const int terminal = pty.terminal();
  // Taken before the wait, as the state to compare with once it is over.
  struct termios before{};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);

  int saved_in = ::dup(STDIN_FILENO);
  ::dup2(terminal, STDIN_FILENO);
  // Keys arrive until the wait is over, since what comes before it starts is discarded.
  std::atomic<bool> done{false};
  // wait_for_key blocks this thread, so the keys have to come from another one.
  std::thread typist([&] {
    while (!done) {
      // Three bytes, which a terminal sends for the up arrow, so one key press is more than one
      // byte.
      [[maybe_unused]] const auto written = ::write(controller, "\x1b[A", 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  dos_.wait_for_key();
  // The flag ends the loop and the join waits for it, so the thread no longer uses the controller
  // when the pseudo-terminal goes away.
  done = true;
  typist.join();
  ::dup2(saved_in, STDIN_FILENO);
  ::close(saved_in);

  struct termios after{};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  // The local flags hold line mode and echo, which reading a single key usually has to switch off.
  // VMIN and VTIME, checked next, govern reads outside line mode.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

}  // namespace
}  // namespace huskal::platform
