// File number 1's open, read, close and delete: every DOS answer and the error it gives.
#include "runtime/input_file.hpp"

#include <gtest/gtest.h>

#include "run_with_fake.hpp"
#include "runtime/field_read.hpp"

namespace huskal::runtime {
namespace {

using platform::DeviceKind;
using platform::DosCode;
using platform::ExtendedError;
using platform::Failure;
using platform::Refusal;
using testing::FakeDos;

// Leaving out the extended code matters: access_denied alone gives "Path/File access error", while
// the same code with sharing_violation or lock_violation gives "Permission denied".
Failure refusal(DosCode code, ExtendedError extended = ExtendedError::none) {
  return Refusal{code, extended};
}
// The device kind can change the message for one code: on open, code 2 from a disk is "Disk not
// ready", and on read, code 2 from a character device is "Device timeout".
Failure critical_error(std::uint8_t code, DeviceKind device = DeviceKind::disk) {
  return platform::CriticalError{code, device};
}

enum class Step {
  free_space,
  current_directory,
  open,
  device_info,
  set_raw,
  read,
  close,
  find,
  remove
};

// One DOS answer to inject and the error message it has to end in; `what` only labels the case in
// a failed expectation's trace.
struct Case {
  const char* what;
  Step step;
  Failure failure;
  const char* message;
};

// Sets the fault of one step and leaves the others alone, so the error reported can only come from
// that step. The switch has no default: a new Step needs its own case here, or nothing is injected
// and the run ends without the expected error.
void inject(FakeDos& dos, Step step, const Failure& failure) {
  switch (step) {
    case Step::free_space: dos.free_space_fault = failure; break;
    case Step::current_directory: dos.current_directory_fault = failure; break;
    case Step::open: dos.open_fault = failure; break;
    case Step::device_info: dos.device_info_fault = failure; break;
    case Step::set_raw: dos.set_raw_fault = failure; break;
    case Step::read: dos.read_faults[1] = failure; break;
    case Step::close: dos.close_fault = failure; break;
    case Step::find: dos.find_fault = failure; break;
    case Step::remove: dos.remove_fault = failure; break;
  }
}

// Open, read to the end, close and delete "HOLD", as the scan does.
void open_read_close_delete(Runtime& rt) {
  open_input(rt, "HOLD", testing::test_call);
  // The field values are dropped; the loop only drives the reads, so an injected read fault
  // strikes here, before the close and the delete.
  while (!at_end_of_data(rt, testing::test_call)) {
    (void)read_field(rt, testing::test_call);
  }
  // The close has to come before the delete: deleting a file that is still open ends in "File
  // already open", which would hide the find and remove faults.
  close_input(rt, testing::test_call);
  delete_file(rt, "HOLD", testing::test_call);
}

// An error ends the run at the step that failed, so no later step is carried out. The delete comes
// last, which is why HOLD must still exist after every case, including those where the delete
// itself is refused.
TEST(InputFile, EveryFailureGivesItsErrorAndLeavesTheFile) {
  const Case cases[] = {
      {"drive query", Step::free_space, refusal(DosCode::invalid_drive), "Device unavailable"},
      {"directory query", Step::current_directory, refusal(DosCode::path_not_found),
       "Device unavailable"},
      {"drive not ready at the drive query", Step::free_space, critical_error(2), "Disk not ready"},
      {"open: path not found", Step::open, refusal(DosCode::path_not_found), "Path not found"},
      {"open: no free handle", Step::open, refusal(DosCode::too_many_open_files), "Too many files"},
      {"open: sharing", Step::open,
       refusal(DosCode::access_denied, ExtendedError::sharing_violation), "Permission denied"},
      {"open: locking", Step::open, refusal(DosCode::access_denied, ExtendedError::lock_violation),
       "Permission denied"},
      {"open: access denied", Step::open, refusal(DosCode::access_denied),
       "Path/File access error"},
      {"open: file not found", Step::open, refusal(DosCode::file_not_found), "File not found"},
      {"open: other code", Step::open, refusal(DosCode::insufficient_memory), "File not found"},
      {"open: drive not ready", Step::open, critical_error(2), "Disk not ready"},
      {"device information refused", Step::device_info, refusal(DosCode::invalid_handle),
       "Path/File access error"},
      {"read: access denied", Step::read, refusal(DosCode::access_denied),
       "Path/File access error"},
      {"read: locking", Step::read, refusal(DosCode::access_denied, ExtendedError::lock_violation),
       "Permission denied"},
      {"read: general failure", Step::read, critical_error(12), "Device I/O error"},
      {"read: unknown medium", Step::read, critical_error(7), "Disk-media error"},
      {"read: device not ready", Step::read, critical_error(2, DeviceKind::character),
       "Device timeout"},
      {"read: out of paper", Step::read, critical_error(9, DeviceKind::character), "Out of paper"},
      {"read: write fault", Step::read, critical_error(10), "Device fault"},
      {"read: unknown unit", Step::read, critical_error(1), "Device unavailable"},
      {"read: write-protected", Step::read, critical_error(0), "Permission denied"},
      {"close: access denied", Step::close, refusal(DosCode::access_denied),
       "Path/File access error"},
      {"close: sharing", Step::close,
       refusal(DosCode::access_denied, ExtendedError::sharing_violation), "Permission denied"},
      {"delete: no normal file", Step::find, refusal(DosCode::no_more_files), "File not found"},
      {"delete: path missing", Step::find, refusal(DosCode::path_not_found), "File not found"},
      {"delete: refused, access denied", Step::remove, refusal(DosCode::access_denied),
       "Path/File access error"},
      {"delete: refused otherwise", Step::remove, refusal(DosCode::path_not_found),
       "File not found"},
      {"delete: write-protected", Step::remove, critical_error(0), "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fake for each case keeps the fault, the output and the files of one case out of the
    // next.
    FakeDos dos;
    // The file holds a line of data, so the steps have something to read before they reach the
    // close.
    dos.files["HOLD"] = {"BOOM     VOC\r\n"};
    inject(dos, c.step, c.failure);
    EXPECT_EQ(testing::run_with_fake(dos, open_read_close_delete), 255);
    // Only the start of the output is compared, so whatever the report adds after the prefix does
    // not matter here.
    EXPECT_TRUE(dos.out.starts_with(testing::report_prefix(c.message))) << dos.out;
    EXPECT_TRUE(dos.files.contains("HOLD"));
    // With the close itself made to fail, the file may still count as open, so that case is left
    // out.
    if (c.step != Step::close) {
      EXPECT_TRUE(dos.open_files.empty()) << "the ending closes it";
    }
  }
}

TEST(InputFile, ACharacterDeviceThatRefusesRawModeIsDeviceIOError) {
  FakeDos dos;
  // The last value makes HOLD a character device, which is what brings the raw mode request into
  // play; the 0 before it is the attributes.
  dos.files["HOLD"] = {"X", 0, true};
  dos.set_raw_fault = refusal(DosCode::invalid_function);
  EXPECT_EQ(testing::run_with_fake(dos, open_read_close_delete), 255);
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("Device I/O error")));
}

// No fault is injected: the attributes alone decide. A read-only file is found and its removal
// then refused, hence the access error, while hidden, system and directory entries are not found
// at all.
TEST(InputFile, DeleteFindsOnlyNormalFiles) {
  struct DeleteCase {
    std::uint8_t attributes;
    const char* message;  // nothing when the delete succeeds
  };
  const DeleteCase cases[] = {
      {0, nullptr},
      {platform::attribute::read_only, "Path/File access error"},
      {platform::attribute::hidden, "File not found"},
      {platform::attribute::system, "File not found"},
      {platform::attribute::directory, "File not found"},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(int(c.attributes));
    FakeDos dos;
    dos.files["HOLD"] = {"", c.attributes};
    const auto exit_code = testing::run_with_fake(
        dos, [](Runtime& rt) { delete_file(rt, "HOLD", testing::test_call); });
    // A delete that succeeds lets the steps return, so the run has no exit code; 255 appears only
    // when an error ended it.
    if (c.message == nullptr) {
      EXPECT_EQ(exit_code, std::nullopt);
      EXPECT_FALSE(dos.files.contains("HOLD"));
    } else {
      EXPECT_EQ(exit_code, 255);
      EXPECT_TRUE(dos.out.starts_with(testing::report_prefix(c.message))) << dos.out;
      EXPECT_TRUE(dos.files.contains("HOLD"));
    }
  }
}

// The file is opened as "HOLD" and deleted as "hold", so this also shows that the check for an
// open file ignores case. The open succeeds, and the error comes from the delete.
TEST(InputFile, AFileStillOpenIsAlreadyOpen) {
  FakeDos dos;
  dos.files["HOLD"] = {""};
  EXPECT_EQ(testing::run_with_fake(dos,
                                   [](Runtime& rt) {
                                     open_input(rt, "HOLD", testing::test_call);
                                     delete_file(rt, "hold", testing::test_call);
                                   }),
            255);
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("File already open")));
}

// No file exists and none was opened, yet the steps return without an exit code: a close with
// nothing open is no error.
TEST(InputFile, ClosingAFileThatIsNotOpenDoesNothing) {
  FakeDos dos;
  EXPECT_EQ(testing::run_with_fake(dos, [](Runtime& rt) { close_input(rt, testing::test_call); }),
            std::nullopt);
}

// A backslash is put between directory and name only where the directory lacks one: "C:\" and
// "hold" give "C:\HOLD", while "C:\home\Anna" gets one added. The directory is upper-cased as well
// as the name.
TEST(FullPath, CompletesAndUpperCases) {
  EXPECT_EQ(full_path("C:\\", "hold"), "C:\\HOLD");
  EXPECT_EQ(full_path("C:\\home\\Anna", "Hold"), "C:\\HOME\\ANNA\\HOLD");
  // Only ASCII letters change case: the byte E4 stays as it is, while the "b" after the dot
  // becomes "B".
  EXPECT_EQ(full_path("C:\\x\\", "\xe4.b"), "C:\\X\\\xe4.B");
}

}  // namespace
}  // namespace huskal::runtime
