// Run-time errors: their numbers and messages, the report, and how DOS answers map onto them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos.hpp"

namespace huskal::runtime {

// The numbered run-time errors that the program's steps can raise.
enum class RunTimeError : std::uint8_t {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
  division_by_zero = 11,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  file_not_found = 53,
  file_already_open = 55,
  device_io_error = 57,
  input_past_end_of_file = 62,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The message of an error number; "Unprintable error" for a number without one.
[[nodiscard]] std::string_view error_message(std::uint8_t number);

// Where a failing call of the program lies, shown in the report as SSSS:OOOO:
// the segment the program's code is taken to be loaded at, and the offset
// just past the call. The program keeps them in a table of its calls, so an
// address is the same in every build and no two calls share one.
struct CodeAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool operator==(const CodeAddress&) const = default;
};

// The name of the program's code module, as every report shows it.
inline constexpr std::string_view module_name = "HUSKAL  ";

// The one-line report of a run-time error, CR LF before and after. It is
// built in place, without taking memory, since it may tell that memory ran out.
class Report {
 public:
  [[nodiscard]] std::string_view text() const { return {bytes_.data(), size_}; }
  void append(std::string_view part);

 private:
  std::array<char, 128> bytes_{};
  std::size_t size_ = 0;
};

[[nodiscard]] Report fatal_report(RunTimeError error, CodeAddress address);

// The run-time error for a critical device error.
[[nodiscard]] RunTimeError critical_error_for(const platform::CriticalError& error,
                                              std::uint8_t dos_major);

// An access denial: 70 when DOS 3 or later says sharing or locking, else 75.
[[nodiscard]] RunTimeError access_denied_error(platform::ExtendedError extended,
                                               std::uint8_t dos_major);

// Any refusal of a read, a close or a device query: an access denial, 70
// or 75 as access_denied_error chooses.
[[nodiscard]] RunTimeError access_refusal_error(const platform::Refusal& refusal,
                                                std::uint8_t dos_major);

// The open step's refusal table.
[[nodiscard]] RunTimeError open_refusal_error(const platform::Refusal& refusal,
                                              std::uint8_t dos_major);

}  // namespace huskal::runtime
