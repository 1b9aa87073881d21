// The console: the program's record of it, the bell, and lines of its own text.
#pragma once

#include <string_view>

#include "platform/dos.hpp"

namespace huskal::runtime {

struct ConsoleState {
  bool stdout_redirected = false;
  bool stdin_redirected = false;
  int columns = 80;
  // The print position's column on the console, counted from 1. A terminal
  // keeps rows and scrolling itself, so only the column is tracked.
  int column = 1;
  // The column reached on redirected standard output.
  int column_counter = 1;
};

// A handle is the console only when DOS calls it a character device that is
// the console input or output; files, pipes and other devices are redirected.
[[nodiscard]] bool is_console(const platform::DeviceInfo& info);

// True when a text of `length` characters fits behind column `column` of a
// line `columns` wide.
[[nodiscard]] bool text_fits(int length, int column, int columns);

class Console {
 public:
  explicit Console(platform::Dos& dos) : dos_(dos) {}

  // Fills the record once, before the first step: the width, then standard
  // output (handle 1), then standard input (handle 0).
  void set_up();

  void sound_bell();
  void print_line(std::string_view text);
  void line_end();

  // After a command has run: the suite's own programs end their output with
  // a line end, so printing goes on at column 1.
  void after_command();

  const ConsoleState& state() const { return state_; }

 private:
  void write_byte(char byte);

  platform::Dos& dos_;
  ConsoleState state_;
};

}  // namespace huskal::runtime
