// Runs the picker's listing scan alone over one file, with the picker's own loop over its fields.
#include <cstdio>

#include "picker/scan.hpp"
#include "platform/posix_dos.hpp"
#include "runtime/input_file.hpp"

// Opens the file named by the one argument, relative to the current
// directory, as file number 1, scans it with the picker's own loop (the
// fields, the "VOC" test, the count and the name table) and prints how many
// fields matched, up to the largest count the picker keeps.
int main(int argc, char** argv, char** envp) {
  if (argc != 2) {
    std::fputs("usage: huskal-bench-scan FILE\n", stderr);
    return 2;
  }
  huskal::platform::PosixDos dos(envp);
  huskal::runtime::Runtime rt(dos);
  // Reported by a failure; the picker's own table is not needed here.
  constexpr huskal::runtime::CodeAddress here{0x1000, 0x0001};
  huskal::runtime::open_input(rt, argv[1], here);
  huskal::picker::Program program;
  huskal::picker::collect_voc_names(rt, program);
  huskal::runtime::close_input(rt, here);
  std::printf("%.0f match\n", static_cast<double>(program.voc_count));
  return 0;
}
