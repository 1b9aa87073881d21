// The fault matrix: every file step of the scan against every answer DOS can give it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "run_with_fake.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"

namespace huskal::runtime {
namespace {

using platform::CriticalError;
using platform::DeviceKind;
using platform::DosCode;
using platform::ExtendedError;
using platform::Failure;
using platform::Refusal;
using testing::FakeDos;

// The columns of the expected messages: the steps that answer a refusal
// alike share one.
enum Column { drive_query, open, read_or_close, find, remove, columns };

// One place where DOS can fail. `column` selects the message for a refusal; a critical error does
// not use it, since its message is the same at each step.
struct Step {
  const char* name;
  Column column;
  // Arms the fake before the run starts. It takes a Failure, to which both a Refusal and a
  // CriticalError convert, so one function serves both tables.
  void (*inject)(FakeDos&, const Failure&);
};

// Listed in the order the run reaches them. The reads are numbered from 1, and the listing is long
// enough for three.
const Step steps[] = {
    {"open: free space", drive_query,
     [](FakeDos& d, const Failure& f) {
       d.free_space_fault = f;
       // Opening and deleting both query the drive, so the fault needs the number of the query it
       // belongs to: 1 is the one made by the open.
       d.drive_query_fault_call = 1;
     }},
    {"open: current directory", drive_query,
     [](FakeDos& d, const Failure& f) {
       d.current_directory_fault = f;
       d.drive_query_fault_call = 1;
     }},
    {"open", open, [](FakeDos& d, const Failure& f) { d.open_fault = f; }},
    {"first read", read_or_close, [](FakeDos& d, const Failure& f) { d.read_faults[1] = f; }},
    {"second read", read_or_close, [](FakeDos& d, const Failure& f) { d.read_faults[2] = f; }},
    {"read at the end", read_or_close, [](FakeDos& d, const Failure& f) { d.read_faults[3] = f; }},
    {"close", read_or_close, [](FakeDos& d, const Failure& f) { d.close_fault = f; }},
    {"delete: free space", drive_query,
     [](FakeDos& d, const Failure& f) {
       d.free_space_fault = f;
       // The query of the open must succeed here, so that the run gets as far as the delete.
       d.drive_query_fault_call = 2;
     }},
    {"delete: current directory", drive_query,
     [](FakeDos& d, const Failure& f) {
       d.current_directory_fault = f;
       d.drive_query_fault_call = 2;
     }},
    {"delete: find", find, [](FakeDos& d, const Failure& f) { d.find_fault = f; }},
    {"delete", remove, [](FakeDos& d, const Failure& f) { d.remove_fault = f; }},
};

constexpr const char* unavailable = "Device unavailable";
constexpr const char* not_found = "File not found";
constexpr const char* access = "Path/File access error";
constexpr const char* denied = "Permission denied";

// Every refusal DOS may give, and the message at each column of steps.
struct RefusalRow {
  Refusal refusal;
  // Indexed by Column, so the order must match the enumeration. `columns` stands last there and
  // gives the size; a column added before it lengthens the array, and a row that is not extended
  // gets a null pointer in the last place.
  std::array<const char*, columns> messages;  // drive query, open, read or close, find, remove
};
// The drive query and the find give one message whatever the code. The open follows the code in
// detail. A violation changes the message of an open, read or close to "Permission denied", but a
// delete keeps the path/file access error.
const RefusalRow refusal_rows[] = {
    {{DosCode::invalid_function}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::file_not_found}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::path_not_found}, {unavailable, "Path not found", access, not_found, not_found}},
    {{DosCode::too_many_open_files}, {unavailable, "Too many files", access, not_found, not_found}},
    {{DosCode::access_denied}, {unavailable, access, access, not_found, access}},
    {{DosCode::invalid_handle}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::insufficient_memory}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::invalid_drive}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::no_more_files}, {unavailable, not_found, access, not_found, not_found}},
    {{DosCode::access_denied, ExtendedError::sharing_violation},
     {unavailable, denied, denied, not_found, access}},
    {{DosCode::access_denied, ExtendedError::lock_violation},
     {unavailable, denied, denied, not_found, access}},
};

// Every critical error, and its message, the same at every step.
struct CriticalRow {
  CriticalError error;
  const char* message;
};
// Codes 0 to 12 for each kind of device, then two violations that override the code. Only codes 2
// and 7 differ between disk and character device.
const CriticalRow critical_rows[] = {
    {{0, DeviceKind::disk}, denied},
    {{1, DeviceKind::disk}, unavailable},
    {{2, DeviceKind::disk}, "Disk not ready"},
    {{3, DeviceKind::disk}, "Device I/O error"},
    {{4, DeviceKind::disk}, "Device I/O error"},
    {{5, DeviceKind::disk}, "Device I/O error"},
    {{6, DeviceKind::disk}, "Device I/O error"},
    {{7, DeviceKind::disk}, "Disk-media error"},
    {{8, DeviceKind::disk}, "Device I/O error"},
    {{9, DeviceKind::disk}, "Out of paper"},
    {{10, DeviceKind::disk}, "Device fault"},
    {{11, DeviceKind::disk}, "Device I/O error"},
    {{12, DeviceKind::disk}, "Device I/O error"},
    {{12, DeviceKind::disk, ExtendedError::sharing_violation}, denied},
    {{2, DeviceKind::disk, ExtendedError::lock_violation}, denied},
    {{0, DeviceKind::character}, denied},
    {{1, DeviceKind::character}, unavailable},
    {{2, DeviceKind::character}, "Device timeout"},
    {{3, DeviceKind::character}, "Device I/O error"},
    {{4, DeviceKind::character}, "Device I/O error"},
    {{5, DeviceKind::character}, "Device I/O error"},
    {{6, DeviceKind::character}, "Device I/O error"},
    {{7, DeviceKind::character}, "Device I/O error"},
    {{8, DeviceKind::character}, "Device I/O error"},
    {{9, DeviceKind::character}, "Out of paper"},
    {{10, DeviceKind::character}, "Device fault"},
    {{11, DeviceKind::character}, "Device I/O error"},
    {{12, DeviceKind::character}, "Device I/O error"},
    {{12, DeviceKind::character, ExtendedError::sharing_violation}, denied},
    {{2, DeviceKind::character, ExtendedError::lock_violation}, denied},
};

// Runs the scan's file steps with one answer injected at one step.
void expect_report(const Step& step, const Failure& answer, const char* message) {
  // Two full blocks and a part, so that each of the three reads happens.
  std::string listing;
  // A line has 45 bytes, so the loop stops at 25 lines or 1125 bytes: two blocks of 512 and a part
  // of 101.
  while (listing.size() < 1100) {
    listing += "BOOM     VOC        12,345 12-20-26  10:00p\r\n";
  }
  FakeDos dos;
  dos.files["HOLD"] = {listing};
  // Has to come before the run, which goes through all the steps in one go. The fake is new for
  // each call, so no fault carries over to the next case.
  step.inject(dos, answer);
  // The same sequence for each step: open, read to the end, close, delete. The injected fault
  // decides how far it gets.
  const auto exit_code = testing::run_with_fake(dos, [](Runtime& rt) {
    open_input(rt, "HOLD", testing::test_call);
    while (!at_end_of_data(rt, testing::test_call)) {
      (void)read_field(rt, testing::test_call);
    }
    close_input(rt, testing::test_call);
    delete_file(rt, "HOLD", testing::test_call);
  });
  // No answer is passed over or retried: each one ends the run with 255, also at the close and at
  // the delete.
  EXPECT_EQ(exit_code, 255);
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix(message))) << dos.out;
  // The file must survive a failure at any step. For the steps before the delete this shows that
  // the run really stopped there.
  EXPECT_TRUE(dos.files.contains("HOLD"));
}

// There are 11 steps, each met by 11 refusals and 30 critical errors, which makes 451 runs. The
// trace names the step and the answer, because expect_report itself does not know which row it was
// given.
TEST(FaultMatrix, EveryStepAgainstEveryAnswer) {
  int cases = 0;
  for (const Step& step : steps) {
    for (const RefusalRow& row : refusal_rows) {
      SCOPED_TRACE(::testing::Message() << step.name << ": refusal " << int(row.refusal.code)
                                        << " extended " << int(row.refusal.extended));
      // The message of a refusal depends on the step, through its column.
      expect_report(step, row.refusal, row.messages[step.column]);
      ++cases;
    }
    for (const CriticalRow& row : critical_rows) {
      SCOPED_TRACE(::testing::Message()
                   << step.name << ": critical " << int(row.error.code) << " device "
                   << int(row.error.device) << " extended " << int(row.error.extended));
      expect_report(step, row.error, row.message);
      ++cases;
    }
  }
  // Writes the number of runs into the test's report, where a row that got lost shows as a smaller
  // count.
  RecordProperty("cases", cases);
}

TEST(FaultMatrix, AReadFailureComesAtTheSameReadUnderAReadAhead) {
  std::string listing;
  while (listing.size() < 1100) {
    listing += "BOOM     VOC        12,345 12-20-26  10:00p\r\n";
  }
  // Offsets on both sides of the 512-byte blocks' ends and of the read-ahead's end at 1000, where
  // the two kinds of buffer disagree, together with the first byte and one in the last, partial
  // block.
  for (std::size_t offset : {0, 1, 511, 512, 513, 999, 1000, 1001, 1023, 1024, 1099}) {
    SCOPED_TRACE(offset);
    // Which DOS read failed, and how, with the operating system read
    // directly and through a read-ahead of 1000 bytes.
    std::pair<int, std::string> ended[2];
    // The direct read comes first and is the reference for the other.
    for (std::size_t read_ahead : {0, 1000}) {
      FakeDos dos;
      dos.files["HOLD"] = {listing};
      // The fault is tied to a place in the file and not to a read's number, since the read-ahead
      // changes how many reads the operating system sees.
      dos.failing_offset = offset;
      dos.read_ahead_bytes = read_ahead;
      const auto exit_code = testing::run_with_fake(dos, [](Runtime& rt) {
        open_input(rt, "HOLD", testing::test_call);
        while (!at_end_of_data(rt, testing::test_call)) {
          (void)read_field(rt, testing::test_call);
        }
      });
      EXPECT_EQ(exit_code, 255);
      EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("Device I/O error"))) << dos.out;
      // The index is 0 for the direct read and 1 for the read-ahead.
      ended[read_ahead != 0] = {dos.read_calls, dos.out};
    }
    // Equal pairs mean the same number of DOS reads up to the failure and the same output, so the
    // program cannot tell that a read-ahead lies beneath it, even when the fault was met earlier.
    EXPECT_EQ(ended[1], ended[0]);
  }
}

}  // namespace
}  // namespace huskal::runtime
