// Run-time errors: their numbers and messages, the report, and how DOS answers map onto them.
#include "runtime/errors.hpp"

#include <array>
#include <utility>

namespace huskal::runtime {

using platform::CriticalError;
using platform::DeviceKind;
using platform::DosCode;
using platform::ExtendedError;

// Turns what DOS reports about a failure into a numbered run-time error, and that number into
// text. The mapping functions take the refusal or device error together with the DOS major
// version, and those that look at the extended error share one sharing-or-lock test, so they agree
// on when it gives 70. The report then looks up the message by the error's number and joins it
// with the module name and the call's address. No state is kept between calls, and no step
// allocates memory.
std::string_view error_message(std::uint8_t number) {
  // One error a line.
  // clang-format off
  static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 19> messages{{
      {5, "Illegal function call"},
      {6, "Overflow"},
      {7, "Out of memory"},
      {11, "Division by zero"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {53, "File not found"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {62, "Input past end of file"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  }};
  // clang-format on
  for (const auto& [n, text] : messages) {
    if (n == number) {
      return text;
    }
  }
  return "Unprintable error";
}

// Copies only as much of the part as still fits and drops the rest without an error, so size_
// never passes the array's end. The longest report built below takes 89 of the 128 bytes.
void Report::append(std::string_view part) {
  const std::size_t room = bytes_.size() - size_;
  const std::size_t n = part.size() < room ? part.size() : room;
  part.copy(bytes_.data() + size_, n);
  size_ += n;
}

Report fatal_report(RunTimeError error, CodeAddress address) {
  // Four hexadecimal digits, a colon and four more, upper case, leading
  // zeros kept.
  constexpr std::string_view hex = "0123456789ABCDEF";
  char digits[9];
  // Each turn takes the lowest remaining hex digit of both halves and fills them from the right:
  // segment 0x0C4F puts F in digits[3] first and 0 in digits[0] last.
  for (int i = 0; i < 4; ++i) {
    digits[3 - i] = hex[(address.segment >> (4 * i)) & 0xF];
    digits[8 - i] = hex[(address.offset >> (4 * i)) & 0xF];
  }
  digits[4] = ':';

  Report report;
  report.append("\r\n");
  report.append(error_message(std::to_underlying(error)));
  report.append(" in ");
  report.append("line ");
  report.append("No line number in ");
  report.append("module ");
  report.append(module_name);
  report.append(" at address ");
  // The length is passed explicitly because digits holds no terminating NUL.
  report.append({digits, sizeof digits});
  report.append("\r\n");
  return report;
}

namespace {

// Before DOS 3 the extended error is ignored, whatever value it holds.
bool sharing_or_lock(ExtendedError extended, std::uint8_t dos_major) {
  return dos_major >= 3 && (extended == ExtendedError::sharing_violation ||
                            extended == ExtendedError::lock_violation);
}

}  // namespace

RunTimeError critical_error_for(const CriticalError& error, std::uint8_t dos_major) {
  const bool disk = error.device == DeviceKind::disk;
  // Tested before the code, so a lock violation that comes with code 2 on a disk gives 70, not 71.
  if (sharing_or_lock(error.extended, dos_major)) {
    return RunTimeError::permission_denied;
  }
  switch (error.code) {
    case 0: return RunTimeError::permission_denied;
    case 1: return RunTimeError::device_unavailable;
    case 9: return RunTimeError::out_of_paper;
    case 10: return RunTimeError::device_fault;
    case 2: return disk ? RunTimeError::disk_not_ready : RunTimeError::device_timeout;
    case 7: return disk ? RunTimeError::disk_media_error : RunTimeError::device_io_error;
    default: return RunTimeError::device_io_error;
  }
}

RunTimeError access_denied_error(ExtendedError extended, std::uint8_t dos_major) {
  return sharing_or_lock(extended, dos_major) ? RunTimeError::permission_denied
                                              : RunTimeError::path_file_access_error;
}

// The refusal's own code is not looked at; only the extended error chooses between 70 and 75.
RunTimeError access_refusal_error(const platform::Refusal& refusal, std::uint8_t dos_major) {
  return access_denied_error(refusal.extended, dos_major);
}

RunTimeError open_refusal_error(const platform::Refusal& refusal, std::uint8_t dos_major) {
  switch (refusal.code) {
    case DosCode::path_not_found: return RunTimeError::path_not_found;
    case DosCode::too_many_open_files: return RunTimeError::too_many_files;
    case DosCode::access_denied: return access_denied_error(refusal.extended, dos_major);
    // Any code without a case of its own is reported as 53.
    default: return RunTimeError::file_not_found;
  }
}

}  // namespace huskal::runtime
