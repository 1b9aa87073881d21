// vplay's entry: hands the arguments to the command-line runner.
#include <string>
#include <vector>

#include "player/cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return huskal::player::run(args);
}
