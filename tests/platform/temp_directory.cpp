// A fresh temporary directory that a test works in, and gets out of again.
#include "temp_directory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace huskal::testing {

TempDirectory::TempDirectory() {
  previous_directory_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous_directory_fd_ == -1 || ::chdir(path().c_str()) != 0) {
    throw std::runtime_error("cannot enter the temporary directory");
  }
}

TempDirectory::~TempDirectory() {
  if (::fchdir(previous_directory_fd_) != 0) {
    [[maybe_unused]] const int at_root = ::chdir("/");
  }
  ::close(previous_directory_fd_);
}

}  // namespace huskal::testing
