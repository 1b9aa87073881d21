// The DOS-style services on a POSIX system.
#pragma once

#include <optional>
#include <utility>

#include "platform/dos.hpp"
#include "platform/read_ahead.hpp"
#include "platform/system.hpp"

namespace huskal::platform {

// Implements the Dos interface on POSIX and keeps what has to last from one call to the next: the
// environment strings, the interpreter's name, two signal guards and one read-ahead window.
// Services that can fail answer with a Result or a LaunchResult; the others leave the caller no
// failure to handle. There is room for one window, so at most one handle is read ahead at a time.
class PosixDos final : public Dos {
 public:
  // The environment block is taken from `envp`, which must stay as it is.
  explicit PosixDos(char** envp);
  ~PosixDos() override;

  [[nodiscard]] std::uint8_t version_major() override;
  [[nodiscard]] std::uint8_t current_drive() override;
  [[nodiscard]] Result<std::uint64_t> free_space(std::uint8_t drive) override;
  [[nodiscard]] Result<std::string> current_directory(std::uint8_t drive) override;
  [[nodiscard]] Result<Handle> open_read(std::string_view name) override;
  [[nodiscard]] Result<std::size_t> read(Handle handle, std::span<std::byte> into) override;
  [[nodiscard]] Result<std::size_t> write(Handle handle, std::span<const std::byte> bytes) override;
  [[nodiscard]] Result<void> close(Handle handle) override;
  [[nodiscard]] Result<DeviceInfo> device_info(Handle handle) override;
  [[nodiscard]] Result<void> set_raw_mode(Handle handle) override;
  [[nodiscard]] Result<std::vector<std::string>> find_files(std::string_view name,
                                                            std::uint8_t attributes) override;
  [[nodiscard]] Result<void> remove(std::string_view name) override;
  [[nodiscard]] ClockReading time_of_day() override;
  [[nodiscard]] std::span<const std::string> environment() override;
  [[nodiscard]] std::string default_interpreter() override;
  [[nodiscard]] LaunchResult execute(const std::string& program,
                                     std::span<const std::string> args) override;
  void console_output(char c) override;
  void wait_for_key() override;
  [[nodiscard]] int console_columns() override;
  void ignore_interrupt_keys() override;
  void restore_interrupt_keys() override;
  [[noreturn]] void terminate(std::uint8_t exit_code) override;

 private:
  // While the window holds bytes not yet handed over, the file's own offset lies beyond the
  // caller's position: with a 4096-byte buffer, a first read of 100 bytes leaves it 3996 further
  // on.
  void release_read_ahead();

  char** envp_;
  std::vector<std::string> environment_;
  // Tells an environment not yet copied from one that was copied and is empty, which the vector
  // alone cannot.
  bool environment_copied_ = false;
  std::optional<std::string> interpreter_;
  // Held from ignore_interrupt_keys to restore_interrupt_keys.
  std::optional<sys::ScopedSignal> ignored_interrupt_;
  // Destroyed before ignored_interrupt_, as members go in reverse order; each guard puts back the
  // disposition it replaced.
  std::optional<sys::ScopedSignal> ignored_quit_;
  // The open regular file that is read ahead, if any.
  std::optional<std::pair<Handle, ReadAhead>> read_ahead_;
};

}  // namespace huskal::platform
