// The run-time over the real POSIX platform, for answers that a run of huskal cannot reach.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/posix_dos.hpp"
#include "runtime/input_file.hpp"
#include "support/temp_dir.hpp"

namespace huskal::runtime {
namespace {

struct Ended {
  int exit_code = -1;
  std::string out;
};

// Runs `steps` in a child process in `dir`, over the POSIX platform, with
// standard output into a file; the platform's ending is the child's exit.
Ended run_on_posix(const huskal::testing::TempDir& dir,
                   const std::function<void(Runtime&)>& steps) {
  const std::string out_path = dir / "out";
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    if (out < 0 || null < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
        ::chdir(dir.path().c_str()) != 0) {
      std::_Exit(120);
    }
    platform::PosixDos dos(nullptr);
    Runtime rt(dos);
    rt.prepare();
    steps(rt);
    std::_Exit(0);
  }
  Ended ended;
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    ended.exit_code = WEXITSTATUS(status);
  }
  std::ifstream in(out_path, std::ios::binary);
  ended.out.assign(std::istreambuf_iterator<char>(in), {});
  return ended;
}

TEST(RunTimeOnPosix, AMissingDirectoryInTheNameIsPathNotFound) {
  huskal::testing::TempDir dir;
  const Ended ended =
      run_on_posix(dir, [](Runtime& rt) { open_input(rt, "NODIR/HOLD", {0x1A2F, 0x0083}); });
  EXPECT_EQ(ended.exit_code, 255);
  EXPECT_EQ(
      ended.out,
      "\r\nPath not found in line No line number in module HUSKAL   at address 1A2F:0083\r\n");
}

}  // namespace
}  // namespace huskal::runtime
