// Opening the files that < and > name, by the interpreter's safety rules.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "command/command_line.hpp"

namespace huskal::command {

// An open descriptor to put in place of standard input or output, or none
// when the name is CON (the console: nothing changes). Closes itself.
class Redirection {
 public:
  Redirection() = default;
  explicit Redirection(int fd) : fd_(fd) {}
  Redirection(Redirection&& other) noexcept : fd_(other.release()) {}
  Redirection& operator=(Redirection&& other) noexcept;
  ~Redirection();

  [[nodiscard]] int fd() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release();

 private:
  int fd_ = -1;
};

// Output goes only into a regular file, or to NUL or CON, and never through
// a symbolic link in any part of the name (refused as a link). A symbolic link, a
// file with more than one link, a FIFO, a directory, another device or a
// read-only file (owner write bit clear, or not writable by this process) is
// refused before anything is written, and left as it was. For `replace`
// an existing file is emptied; a new one is created either way.
[[nodiscard]] std::expected<Redirection, Error> open_redirected_output(std::string_view name,
                                                                       OutputMode mode);

// Input comes from an existing file that is not a directory, or from NUL or CON.
[[nodiscard]] std::expected<Redirection, Error> open_redirected_input(std::string_view name);

}  // namespace huskal::command
