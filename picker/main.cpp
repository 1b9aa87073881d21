// huskal: plays one VOC file, chosen at random, from the current directory.
#include "picker/program.hpp"
#include "platform/posix_dos.hpp"
#include "platform/system.hpp"

// The command line is not read: the run is always the same.
int main(int, char**, char** envp) {
  // Before anything is opened, so that no file of the run takes the place of
  // a closed standard descriptor. Without /dev/null the run goes on: nothing
  // it opens is written through one of them.
  (void)huskal::sys::open_standard_descriptors();
  huskal::platform::PosixDos dos(envp);
  huskal::runtime::Runtime rt(dos);
  // The program's variables are made before the preparation, as its data
  // area is there before the run-time starts: memory running out for either
  // is a start failure.
  huskal::picker::Program program;
  rt.prepare();
  huskal::picker::run_program(rt, program);
}
