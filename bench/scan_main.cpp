// Runs the picker's listing scan alone over one file: every field, the "VOC" test and the count.
#include <cstdio>

#include "picker/program.hpp"
#include "platform/posix_dos.hpp"
#include "runtime/input_file.hpp"

// Reads the file named by the one argument, relative to the current
// directory, through file number 1 exactly as the picker reads its listing,
// and prints how many fields matched.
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
  unsigned long long matches = 0;
  unsigned long long fields = 0;
  huskal::runtime::Text work_text;
  while (!huskal::runtime::at_end_of_data(rt, here)) {
    huskal::runtime::read_field(rt, work_text, here);
    ++fields;
    if (huskal::picker::is_voc_field(work_text)) {
      ++matches;
    }
  }
  huskal::runtime::close_input(rt, here);
  std::printf("%llu fields, %llu match\n", fields, matches);
  return 0;
}
