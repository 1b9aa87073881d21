// The DOS-style services the run-time stands on: the interface, its answers and DOS's codes.
#pragma once

// Error style of the platform layer: a service answers with a Result, its
// value or DOS's answer (a refusal with DOS's code, or a critical error);
// nothing throws and nothing is kept as a last error. POSIX's errno becomes
// a DOS answer in one function (posix_errors.hpp); the POSIX wrappers under
// it (system.hpp) answer with the errno itself.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace huskal::platform {

// DOS error codes, with DOS's own numbers.
enum class DosCode : std::uint8_t {
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  arena_trashed = 7,
  insufficient_memory = 8,
  bad_environment = 10,
  bad_format = 11,
  invalid_drive = 15,
  no_more_files = 18,
};

// DOS's extended error (function 59h) where it says more than the code.
enum class ExtendedError : std::uint8_t {
  none = 0,
  sharing_violation = 32,
  lock_violation = 33,
};

enum class DeviceKind : std::uint8_t { disk, character };

// A refusal: the service returned with the carry flag set and this code.
struct Refusal {
  DosCode code;
  ExtendedError extended = ExtendedError::none;
  bool operator==(const Refusal&) const = default;
};

// A critical error: DOS would have called the critical-error handler
// (interrupt 24h) with this error code (0 to 12) for a disk or a character
// device. The service call was abandoned.
struct CriticalError {
  std::uint8_t code;
  DeviceKind device = DeviceKind::disk;
  ExtendedError extended = ExtendedError::none;
  bool operator==(const CriticalError&) const = default;
};

using Failure = std::variant<Refusal, CriticalError>;

template <class T>
using Result = std::expected<T, Failure>;

[[nodiscard]] inline std::unexpected<Failure> refused(
    DosCode code, ExtendedError extended = ExtendedError::none) {
  return std::unexpected<Failure>(Refusal{code, extended});
}

[[nodiscard]] inline std::unexpected<Failure> critical(std::uint8_t code,
                                                       DeviceKind device = DeviceKind::disk) {
  return std::unexpected<Failure>(CriticalError{code, device});
}

using Handle = int;

inline constexpr Handle stdin_handle = 0;
inline constexpr Handle stdout_handle = 1;

// Function 4400h: what a handle is.
struct DeviceInfo {
  bool character_device = false;
  bool console_input = false;
  bool console_output = false;
  bool operator==(const DeviceInfo&) const = default;
};

// Function 2Ch: the local time of day.
struct ClockReading {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

// Attribute bits of a directory entry, as DOS numbers them.
namespace attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t directory = 0x10;
}  // namespace attribute

// Load and execute (function 4Bh) has three outcomes.
enum class LaunchOutcome : std::uint8_t { ran, no_memory, not_started };

struct LaunchResult {
  LaunchOutcome outcome;
  DosCode code = DosCode::file_not_found;  // why it was not started
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Function 30h: the major version number.
  [[nodiscard]] virtual std::uint8_t version_major() = 0;

  // Function 19h: the current drive, 0 for A:.
  [[nodiscard]] virtual std::uint8_t current_drive() = 0;
  // Function 36h: free bytes on a drive (0 = A:).
  [[nodiscard]] virtual Result<std::uint64_t> free_space(std::uint8_t drive) = 0;
  // Function 47h: the current directory of a drive, as DOS gives it: without
  // drive and leading backslash, components separated by backslashes.
  [[nodiscard]] virtual Result<std::string> current_directory(std::uint8_t drive) = 0;

  // Function 3Dh with access byte 0: open an existing file for reading.
  [[nodiscard]] virtual Result<Handle> open_read(std::string_view name) = 0;
  // Function 3Fh: short reads are passed up unchanged; 0 is the end.
  [[nodiscard]] virtual Result<std::size_t> read(Handle handle, std::span<std::byte> into) = 0;
  // Function 40h.
  [[nodiscard]] virtual Result<std::size_t> write(Handle handle,
                                                  std::span<const std::byte> bytes) = 0;
  // Function 3Eh.
  [[nodiscard]] virtual Result<void> close(Handle handle) = 0;
  // Functions 4400h and 4401h (raw mode for a character device).
  [[nodiscard]] virtual Result<DeviceInfo> device_info(Handle handle) = 0;
  [[nodiscard]] virtual Result<void> set_raw_mode(Handle handle) = 0;

  // Functions 4Eh and 4Fh: the entries that match the name and whose
  // attributes are within those asked for (read-only is found by any
  // search). Wildcards are not searched for: a name with * or ? is refusal
  // code 2 (file not found), so the answer is at most the one entry of that
  // name, a normal file. No match is refusal code 18 (no more files), or 3
  // when a directory of the path does not exist.
  [[nodiscard]] virtual Result<std::vector<std::string>> find_files(std::string_view name,
                                                                    std::uint8_t attributes) = 0;
  // Function 41h.
  [[nodiscard]] virtual Result<void> remove(std::string_view name) = 0;

  [[nodiscard]] virtual ClockReading time_of_day() = 0;

  // The environment block: "NAME=value" strings in order.
  [[nodiscard]] virtual std::span<const std::string> environment() = 0;

  // Where no COMSPEC names an interpreter: the suite's own, beside the
  // running program.
  [[nodiscard]] virtual std::string default_interpreter() = 0;
  // Function 4Bh: run a program with these arguments and the program's
  // environment, and wait until it has ended. The exit status is not kept.
  [[nodiscard]] virtual LaunchResult execute(const std::string& program,
                                             std::span<const std::string> args) = 0;

  // Function 06h: direct console output to standard output; no error.
  virtual void console_output(char c) = 0;
  // The key prompt's wait: discard what was typed, wait for one key read
  // without echo, discard what is left of it. Returns at end of input too.
  virtual void wait_for_key() = 0;
  // The console's width in columns (80 when it does not say).
  [[nodiscard]] virtual int console_columns() = 0;

  // Make the interrupt keys harmless for the run, and put them back.
  virtual void ignore_interrupt_keys() = 0;
  virtual void restore_interrupt_keys() = 0;

  // Function 4Ch: end the program.
  [[noreturn]] virtual void terminate(std::uint8_t exit_code) = 0;
};

}  // namespace huskal::platform
