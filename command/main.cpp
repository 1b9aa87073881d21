// huskal-command: a DOS-style command interpreter that runs one /C command line.
#include <string>
#include <string_view>

#include <unistd.h>

#include "command/interpreter.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: huskal-command /C command-line\n"
    "Runs one DOS-style command line and exits with the command's exit status.\n"
    "Internal command: DIR [path][pattern] [/B]; other commands are found on PATH.\n"
    "Redirection: > file, >> file and < file, anywhere in the line.\n";

void print(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "/?" || first == "--help") {
    print(STDOUT_FILENO, usage);
    return 0;
  }
  if (first != "/C" && first != "/c") {
    print(STDERR_FILENO, usage);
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
  return huskal::command::run_command_line(line);
}
