// The error table, the report's bytes and the maps from DOS answers to run-time errors.
#include "runtime/errors.hpp"

#include <gtest/gtest.h>

namespace huskal::runtime {
namespace {

using platform::CriticalError;
using platform::DeviceKind;
using platform::DosCode;
using platform::ExtendedError;
using platform::Refusal;

// Only the message and the address vary. Both halves of the address are printed as four
// hexadecimal digits in capitals, filled with zeros: 0x002A becomes 002A. The "No line number"
// part is fixed text, and the line break in front starts the report on a new line.
TEST(FatalReport, IsOneLineOfFixedPartsWithTheAddress) {
  EXPECT_EQ(
      fatal_report(RunTimeError::file_not_found, {0x1000, 0x002A}).text(),
      "\r\nFile not found in line No line number in module HUSKAL   at address 1000:002A\r\n");
  EXPECT_EQ(fatal_report(RunTimeError::input_past_end_of_file, {0xBEEF, 0x0F00}).text(),
            "\r\nInput past end of file in line No line number in module HUSKAL   at address "
            "BEEF:0F00\r\n");
}

// The table uses plain numbers instead of the enumerators, so it also pins the values behind them.
// The last two rows, 0 and 200, have no text of their own and must get the fallback message.
TEST(ErrorMessage, EveryNumberTheProgramRaisesHasItsText) {
  // clang-format off
  const std::pair<int, const char*> table[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {53, "File not found"},
      {57, "Device I/O error"},
      {62, "Input past end of file"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {0, "Unprintable error"},
      {200, "Unprintable error"},
  };
  // clang-format on
  for (const auto& [number, text] : table) {
    SCOPED_TRACE(number);
    EXPECT_EQ(error_message(static_cast<std::uint8_t>(number)), text);
  }
}

// A sharing or lock violation comes first and overrides the code: code 2 on a disk is "permission
// denied" with it and "disk not ready" without. It counts from DOS 3 on, so under version 2 the
// same violation with code 12 falls through to the device I/O error.
TEST(CriticalErrorFor, RowsAreTriedFromTheTop) {
  struct Case {
    CriticalError error;
    std::uint8_t dos_major;
    RunTimeError expected;
  };
  // Codes 2 and 7 appear with both kinds of device because the kind decides the result: not ready
  // against a timeout, and a media error against a plain I/O error. Codes 12 and 3 end at the last
  // row, the general I/O error.
  const Case cases[] = {
      {{2, DeviceKind::disk, ExtendedError::sharing_violation}, 3, RunTimeError::permission_denied},
      {{12, DeviceKind::disk, ExtendedError::lock_violation}, 5, RunTimeError::permission_denied},
      {{12, DeviceKind::disk, ExtendedError::sharing_violation}, 2, RunTimeError::device_io_error},
      {{0, DeviceKind::disk}, 5, RunTimeError::permission_denied},
      {{1, DeviceKind::character}, 5, RunTimeError::device_unavailable},
      {{9, DeviceKind::character}, 5, RunTimeError::out_of_paper},
      {{10, DeviceKind::disk}, 5, RunTimeError::device_fault},
      {{2, DeviceKind::disk}, 5, RunTimeError::disk_not_ready},
      {{7, DeviceKind::disk}, 5, RunTimeError::disk_media_error},
      {{2, DeviceKind::character}, 5, RunTimeError::device_timeout},
      {{7, DeviceKind::character}, 5, RunTimeError::device_io_error},
      {{12, DeviceKind::disk}, 5, RunTimeError::device_io_error},
      {{3, DeviceKind::disk}, 5, RunTimeError::device_io_error},
  };
  for (const Case& c : cases) {
    // The version is a `uint8_t`, which a stream would print as a character, hence the conversion
    // to int.
    SCOPED_TRACE(::testing::Message() << "code " << int(c.error.code) << " device "
                                      << int(c.error.device) << " dos " << int(c.dos_major));
    EXPECT_EQ(critical_error_for(c.error, c.dos_major), c.expected);
  }
}

// Path not found, too many open files and access denied have errors of their own; the other codes
// tried here become "file not found", even lack of memory.
TEST(OpenRefusalError, FollowsTheOpenTable) {
  struct Case {
    Refusal refusal;
    std::uint8_t dos_major;
    RunTimeError expected;
  };
  // Access denied splits further. With a sharing or lock violation under DOS 3 it is "permission
  // denied"; under version 2, or without the extended error, it is the path/file access error.
  const Case cases[] = {
      {{DosCode::path_not_found}, 5, RunTimeError::path_not_found},
      {{DosCode::too_many_open_files}, 5, RunTimeError::too_many_files},
      {{DosCode::access_denied, ExtendedError::sharing_violation},
       3,
       RunTimeError::permission_denied},
      {{DosCode::access_denied, ExtendedError::lock_violation}, 3, RunTimeError::permission_denied},
      {{DosCode::access_denied, ExtendedError::sharing_violation},
       2,
       RunTimeError::path_file_access_error},
      {{DosCode::access_denied}, 5, RunTimeError::path_file_access_error},
      {{DosCode::file_not_found}, 5, RunTimeError::file_not_found},
      {{DosCode::insufficient_memory}, 5, RunTimeError::file_not_found},
      {{DosCode::invalid_drive}, 5, RunTimeError::file_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.refusal.code));
    EXPECT_EQ(open_refusal_error(c.refusal, c.dos_major), c.expected);
  }
}

}  // namespace
}  // namespace huskal::runtime
