// A DOS for the field reader's fuzzer: one file "HOLD" whose bytes are the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos.hpp"

namespace huskal::fuzz {

// Thrown by InputDos::terminate, so that the harness sees a run end.
struct RunEnded {
  std::uint8_t exit_code;
};

// One handle, one open flag and one read position stand for the whole file system. An object
// serves a single pass over the input, since neither opening nor closing moves the position back
// to the start.
class InputDos final : public platform::Dos {
 public:
  // Serves `bytes` as "HOLD", at most `max_read_bytes` per read, from a disk
  // or from a character device.
  InputDos(std::span<const std::uint8_t> bytes, std::size_t max_read_bytes,
           platform::DeviceKind device);

  std::uint8_t version_major() override { return 5; }
  std::uint8_t current_drive() override { return 2; }
  // 1u << 30 is 1073741824 bytes, which still fits the 32-bit unsigned type before it widens to
  // the result.
  platform::Result<std::uint64_t> free_space(std::uint8_t) override { return 1u << 30; }
  platform::Result<std::string> current_directory(std::uint8_t) override { return std::string(); }
  platform::Result<platform::Handle> open_read(std::string_view name) override;
  platform::Result<std::size_t> read(platform::Handle handle, std::span<std::byte> into) override;
  // Reports the full length as written and drops the bytes, so no caller meets a short write.
  platform::Result<std::size_t> write(platform::Handle, std::span<const std::byte> bytes) override {
    return bytes.size();
  }
  platform::Result<void> close(platform::Handle handle) override;
  platform::Result<platform::DeviceInfo> device_info(platform::Handle handle) override;
  platform::Result<void> set_raw_mode(platform::Handle) override { return {}; }
  platform::Result<std::vector<std::string>> find_files(std::string_view, std::uint8_t) override {
    return platform::refused(platform::DosCode::no_more_files);
  }
  platform::Result<void> remove(std::string_view) override {
    return platform::refused(platform::DosCode::access_denied);
  }
  // All fields zero, so the clock is fixed at midnight and the same input gives the same run.
  platform::ClockReading time_of_day() override { return {}; }
  std::span<const std::string> environment() override { return {}; }
  std::string default_interpreter() override { return {}; }
  // The code keeps LaunchResult's default, file_not_found.
  platform::LaunchResult execute(const std::string&, std::span<const std::string>) override {
    return {platform::LaunchOutcome::not_started};
  }
  void console_output(char) override {}
  void wait_for_key() override {}
  int console_columns() override { return 80; }
  void ignore_interrupt_keys() override {}
  void restore_interrupt_keys() override {}
  // The base method may not return; throwing satisfies that and keeps the fuzzer's process alive
  // for the next input.
  [[noreturn]] void terminate(std::uint8_t exit_code) override { throw RunEnded{exit_code}; }

 private:
  // Must differ from the standard handles 0 and 1, which device_info answers before it looks at
  // this one.
  static constexpr platform::Handle hold_handle = 5;

  // A view, not a copy: the caller's buffer must outlive this object.
  std::span<const std::uint8_t> bytes_;
  std::size_t max_read_bytes_;
  platform::DeviceKind device_;
  // Never passes bytes_.size(), so the subtraction in read cannot wrap. With 10 bytes and a limit
  // of 4, large reads return 4, 4, 2 and then 0, the end.
  std::size_t position_ = 0;
  bool open_ = false;
};

}  // namespace huskal::fuzz
