// vplay's entry: hands the arguments to the command-line runner.
#include <clocale>
#include <string>
#include <vector>

#include "player/cli.hpp"

int main(int argc, char** argv) {
  // Names and texts are measured and shown by the characters of the user's
  // locale; numbers keep the C locale's form.
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  return huskal::player::run(args);
}
