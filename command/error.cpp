// The interpreter's errors: what went wrong, and the name it went wrong with.
#include "command/error.hpp"

namespace huskal::command {
namespace {

// Turns an Error into the line a user reads: text_of gives the fixed wording of the fault, and
// message adds the subject. The switch has no default, so a compiler can warn when a new Fault
// lacks a text; the return after it serves only values outside the enumeration.
std::string_view text_of(Fault fault) {
  switch (fault) {
    case Fault::bad_command: return "Bad command or file name";
    case Fault::pipe: return "Pipes are not supported";
    case Fault::missing_file_name: return "Syntax error: a redirection needs a file name";
    case Fault::invalid_switch: return "Invalid switch";
    case Fault::too_many_parameters: return "Too many parameters";
    case Fault::path_not_found: return "Path not found";
    case Fault::file_not_found: return "File not found";
    case Fault::access_denied: return "Access denied";
    case Fault::file_creation_error: return "File creation error";
    case Fault::device_not_available: return "Device not available";
    case Fault::cannot_redirect: return "Cannot redirect";
    case Fault::write_error: return "Write error";
    case Fault::insufficient_memory: return "Insufficient memory";
    case Fault::lost_command_end: return "Lost the command's end";
  }
  return "Bad command or file name";
}

}  // namespace

// An invalid_switch with subject "/X" gives "Invalid switch - /X"; with an empty subject the dash
// is left out too. No line end is added.
std::string message(const Error& error) {
  std::string text(text_of(error.fault));
  if (!error.subject.empty()) {
    text += " - ";
    text += error.subject;
  }
  return text;
}

}  // namespace huskal::command
