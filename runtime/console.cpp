// The console: the program's record of it, the bell, and lines of its own text.
#include "runtime/console.hpp"

#include <cstddef>

namespace huskal::runtime {

bool is_console(const platform::DeviceInfo& info) {
  return info.character_device && (info.console_input || info.console_output);
}

bool text_fits(int length, int column, int columns) {
  return length < 256 && column - 1 <= columns && columns - (column - 1) >= length;
}

namespace {

bool redirected(platform::Dos& dos, platform::Handle handle) {
  auto info = dos.device_info(handle);
  return !info || !is_console(*info);
}

}  // namespace

void Console::set_up() {
  // Video mode, display page, text window and cursor shape have no
  // counterpart on a terminal: only its width is read.
  state_.columns = dos_.console_columns();
  state_.stdout_redirected = redirected(dos_, platform::stdout_handle);
  state_.stdin_redirected = redirected(dos_, platform::stdin_handle);
}

void Console::sound_bell() {
  dos_.console_output('\a');
}

// Bytes that cannot be written are lost without an error, as on DOS.
void Console::write_byte(char byte) {
  const std::byte b{static_cast<unsigned char>(byte)};
  (void)dos_.write(platform::stdout_handle, {&b, 1});
}

void Console::print_line(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int column = state_.stdout_redirected ? state_.column_counter : state_.column;
  if (!text_fits(length, column, state_.columns) && column != 1) {
    line_end();
  }

  for (char c : text) {
    write_byte(c);
  }
  if (state_.stdout_redirected) {
    state_.column_counter += length;
  } else if (length > 0) {
    // The terminal wraps a row that is full and goes on at column 1.
    state_.column = (state_.column - 1 + length) % state_.columns + 1;
  }
  line_end();
}

void Console::line_end() {
  write_byte('\r');
  write_byte('\n');
  state_.column = 1;
  state_.column_counter = 1;
}

void Console::after_command() {
  state_.column = 1;
}

}  // namespace huskal::runtime
