// vplay's entry: hands the arguments to the runner.
#include <clocale>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "player/run.hpp"

int main(int argc, char** argv) {
  // Before anything is opened, so that no file the player writes can take
  // the place of a closed standard descriptor.
  const auto reopened = huskal::sys::open_standard_descriptors();
  if (!reopened) {
    return 1;
  }
  // Names and texts are measured and shown by the characters of the user's
  // locale; numbers keep the C locale's form.
  std::setlocale(LC_CTYPE, "");
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return huskal::player::run(args, *reopened);
  } catch (const std::bad_alloc&) {
    std::fputs("vplay: out of memory\n", stderr);
    return 1;
  }
}
