// huskal-command: a DOS-style command interpreter that runs one /C command line.
#include <signal.h>
#include <unistd.h>

#include <huskal/version.hpp>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "command/error.hpp"
#include "command/interpreter.hpp"
#include "command/output.hpp"
#include "platform/system.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: huskal-command /C command-line\n"
    "Runs one DOS-style command line and exits with the command's exit status.\n"
    "Internal command: DIR [path][pattern] [/B]; other commands are found on PATH.\n"
    "Redirection: > file, >> file and < file, anywhere in the line.\n"
    "--version shows the version.\n";

// Memory running out anywhere ends the interpreter with one line and exit
// status 1. The handler runs in place of the allocation that failed, so
// nothing is thrown (a throw needs memory of its own), and it takes no
// memory itself. Ending closes the files the line opened.
[[noreturn]] void out_of_memory() {
  huskal::command::write_text(STDERR_FILENO, "Insufficient memory\n");
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  namespace sys = huskal::sys;
  using huskal::command::write_text;
  // A closed standard descriptor would be taken by the first file opened,
  // and the messages meant for it would be written into that file.
  const auto reopened = sys::open_standard_descriptors();
  if (!reopened) {
    return 1;
  }
  std::set_new_handler(out_of_memory);
  // A file-size limit (ulimit -f) makes a write past it fail with EFBIG,
  // the write error of a full disk, instead of ending the interpreter
  // without a word. The programs it starts get the signal back (external.cpp).
  ::signal(SIGXFSZ, SIG_IGN);
  // Text that cannot be delivered is a write error, as GNU tools check
  // their standard output; into a standard output closed at the start it
  // would be lost too.
  const auto print = [&](std::string_view text) {
    if (reopened->output || !huskal::command::deliver_to_standard_output(text)) {
      huskal::command::write_message(
          huskal::command::message({huskal::command::Fault::write_error}));
      return 1;
    }
    return 0;
  };
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "/?" || first == "--help") {
    return print(usage);
  }
  if (first == "--version") {
    return print(std::string("huskal-command (huskal) ") + huskal::version + "\n" +
                 huskal::licence_notice);
  }
  if (first != "/C" && first != "/c") {
    write_text(STDERR_FILENO, usage);
    return 1;
  }
  // The words after /C are joined with single blanks into one command line.
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) {
      line += ' ';
    }
    line += argv[i];
  }
  const huskal::command::LineEnd end =
      huskal::command::run_command_line(line, {.output_closed = reopened->output});
  if (end.signal != 0) {
    sys::end_by_signal(end.signal);
  }
  return end.status;
}
