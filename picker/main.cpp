// huskal: plays one VOC file, chosen at random, from the current directory.
#include "picker/program.hpp"
#include "platform/posix_dos.hpp"

// The command line is not read: the run is always the same.
int main(int, char**, char** envp) {
  huskal::platform::PosixDos dos(envp);
  huskal::runtime::Runtime rt(dos);
  rt.prepare();
  huskal::picker::Program program;
  huskal::picker::run_program(rt, program);
}
