// What vplay writes for the user: its messages on standard error, and the
// results it prints on standard output, each giving way to a stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace huskal::player {

// Writes "vplay: LINE" and a line end to standard error, every control
// character in LINE shown visibly: a name or a text from a file may hold any
// byte, and none of them may reach a terminal as a control sequence. Gives
// way to a stop, so that a reader of standard error that stopped reading
// cannot hold vplay once a signal has asked it to end.
void say(std::string_view line);

// Writes text to a descriptor of vplay's output (a text block, the terminal
// line), giving way to a stop; a failure is not worth more than the text.
void write_giving_way(int fd, std::string_view text);

// Standard output as vplay prints its results (--info, --help,
// --list-devices, --version): held in blocks, written giving way to a stop,
// and checked at the end, as a tool's output must be, since a result that
// was never delivered is no success.
class StandardOutput {
 public:
  // `closed_at_start`: descriptor 1 was closed when vplay started, and what
  // is written there now goes to /dev/null.
  explicit StandardOutput(bool closed_at_start) : closed_at_start_(closed_at_start) {}
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void write(std::string_view text);
  // Writes out what is held.
  void flush();
  // Writes out what is held and closes standard output. Nothing when every
  // byte was delivered; else the line to say: "standard output is closed",
  // or "standard output: " and the reason.
  [[nodiscard]] std::optional<std::string> close();

 private:
  bool closed_at_start_;
  bool written_ = false;
  std::string held_;
  int error_number_ = 0;
};

}  // namespace huskal::player
