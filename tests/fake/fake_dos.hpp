// An in-memory DOS for tests: any call can be made to answer with any code.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos.hpp"
#include "platform/read_ahead.hpp"

namespace huskal::testing {

using platform::ClockReading;
using platform::DeviceInfo;
using platform::Failure;
using platform::Handle;
using platform::LaunchResult;

// Thrown by FakeDos::terminate, so that a test can watch a run end.
struct ProgramEnded {
  std::uint8_t exit_code;
};

class FakeDos : public platform::Dos {
 public:
  struct File {
    std::string bytes;
    std::uint8_t attributes = 0;
    bool character_device = false;
  };

  // The current directory of drive C:, as files by name (upper case).
  std::map<std::string, File> files;
  std::string directory = "SOUNDS";

  // Faults. A set answer is given by every call of that service; a read
  // fault is given by the read call of that number, counted from 1.
  std::optional<Failure> free_space_fault, current_directory_fault, open_fault, close_fault,
      find_fault, remove_fault, set_raw_fault, device_info_fault;
  std::map<int, Failure> read_faults;
  // Short reads: no read gives more than `max_read_bytes`, and the read of
  // a number in `read_limits` (counted from 1) no more than its limit.
  std::size_t max_read_bytes = SIZE_MAX;
  std::map<int, std::size_t> read_limits;
  // The operating system under the DOS read: a read that reaches this
  // offset of a file fails there (a general failure) after the bytes before
  // it, or without them where `failing_read_gives_nothing` (as some devices
  // and direct I/O fail a whole request); and a read-ahead of this many
  // bytes for a file that is not a device, as the POSIX side keeps one,
  // between the two.
  std::optional<std::size_t> failing_offset;
  bool failing_read_gives_nothing = false;
  std::size_t read_ahead_bytes = 0;
  // The drive queries are made twice, for the open and for the delete: a
  // nonzero number limits their fault to that call.
  int drive_query_fault_call = 0;
  std::uint8_t dos_version = 5;

  // Clock readings, one for each call; the last one repeats.
  std::deque<ClockReading> clock{ClockReading{12, 34, 56, 20}};

  std::vector<std::string> env{"PATH=C:\\DOS"};

  // Load and execute: what the program asked for, and what happens then.
  struct Launch {
    std::string program;
    std::vector<std::string> args;
  };
  std::vector<Launch> launches;
  std::function<void(FakeDos&, const Launch&)> on_execute;
  LaunchResult launch_result{platform::LaunchOutcome::ran};

  // Standard output as it receives bytes, by either route.
  std::string out;
  DeviceInfo stdout_info{true, false, true};
  DeviceInfo stdin_info{true, true, false};
  int columns = 80;
  int keys_waited = 0;
  bool interrupt_keys_ignored = false;

  // Reads: the size the last read asked for, and how many were made.
  std::size_t last_read_size = 0;
  int read_calls = 0;
  int free_space_calls = 0;
  int current_directory_calls = 0;

  [[nodiscard]] std::uint8_t version_major() override { return dos_version; }
  [[nodiscard]] std::uint8_t current_drive() override { return 2; }
  [[nodiscard]] platform::Result<std::uint64_t> free_space(std::uint8_t drive) override;
  [[nodiscard]] platform::Result<std::string> current_directory(std::uint8_t drive) override;
  [[nodiscard]] platform::Result<Handle> open_read(std::string_view name) override;
  [[nodiscard]] platform::Result<std::size_t> read(Handle handle,
                                                   std::span<std::byte> into) override;
  [[nodiscard]] platform::Result<std::size_t> write(Handle handle,
                                                    std::span<const std::byte> bytes) override;
  [[nodiscard]] platform::Result<void> close(Handle handle) override;
  [[nodiscard]] platform::Result<DeviceInfo> device_info(Handle handle) override;
  [[nodiscard]] platform::Result<void> set_raw_mode(Handle handle) override;
  [[nodiscard]] platform::Result<std::vector<std::string>> find_files(
      std::string_view name, std::uint8_t attributes) override;
  [[nodiscard]] platform::Result<void> remove(std::string_view name) override;
  [[nodiscard]] ClockReading time_of_day() override;
  [[nodiscard]] std::span<const std::string> environment() override { return env; }
  [[nodiscard]] std::string default_interpreter() override { return "/suite/huskal-command"; }
  [[nodiscard]] LaunchResult execute(const std::string& program,
                                     std::span<const std::string> args) override;
  void console_output(char c) override { out += c; }
  void wait_for_key() override { ++keys_waited; }
  [[nodiscard]] int console_columns() override { return columns; }
  void ignore_interrupt_keys() override { interrupt_keys_ignored = true; }
  void restore_interrupt_keys() override { interrupt_keys_ignored = false; }
  [[noreturn]] void terminate(std::uint8_t exit_code) override { throw ProgramEnded{exit_code}; }

  // Open handles, from 5 up, with their read position.
  struct Open {
    std::string name;
    std::size_t position = 0;
    std::vector<std::byte> read_ahead_buffer;
    std::optional<platform::ReadAhead> read_ahead;
  };
  std::map<Handle, Open> open_files;
  // How many reads the operating system under the DOS read was asked for.
  int system_reads = 0;

 private:
  // A read of the operating system at the open file's position.
  sys::Result<std::size_t> system_read(Open& open, std::span<std::byte> into);

  Handle next_handle_ = 5;
};

}  // namespace huskal::testing
