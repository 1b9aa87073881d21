// The interpreter's errors: what went wrong, and the name it went wrong with.
#pragma once

// Error style of the interpreter: every step that can fail answers
// std::expected<T, Error>. run_command_line writes the error's message as
// one line on standard error and ends the line with exit status 1, or with
// the status of the program it ran. Memory running out is no Error: it ends
// the interpreter at once, with its own line (see main.cpp).

#include <cstdint>
#include <string>
#include <string_view>

namespace huskal::command {

enum class Fault : std::uint8_t {
  bad_command,           // no such command, or it could not be started
  pipe,                  // a | in the line
  missing_file_name,     // a redirection with no name after it
  invalid_switch,        // DIR /X
  too_many_parameters,   // DIR A B
  path_not_found,        // DIR of a directory that is not there
  file_not_found,        // < of a file that is not there
  access_denied,         // a directory or a redirection's target this user may not use
  file_creation_error,   // > of a file that cannot be made
  device_not_available,  // NUL could not be opened
  cannot_redirect,       // a redirection could not be put in place
  write_error,           // the listing could not be written
  insufficient_memory,   // the system had no memory to start a program with
  lost_command_end,      // the end of a program could not be learnt
};

struct Error {
  Fault fault = Fault::bad_command;
  std::string subject = {};  // the name the message is about, or empty
  bool operator==(const Error&) const = default;
};

// "Access denied - HOLD": the fault's text, then the subject, if any.
[[nodiscard]] std::string message(const Error& error);

}  // namespace huskal::command
