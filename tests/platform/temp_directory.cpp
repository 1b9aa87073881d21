// A fresh temporary directory that a test works in, and gets out of again.
#include "temp_directory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace huskal::testing {

TempDirectory::TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/huskal-platform-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
  previous_directory_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous_directory_fd_ == -1 || ::chdir(path_.c_str()) != 0) {
    throw std::runtime_error("cannot enter the temporary directory");
  }
}

TempDirectory::~TempDirectory() {
  if (::fchdir(previous_directory_fd_) != 0) (void)::chdir("/");
  ::close(previous_directory_fd_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& name, const std::string& bytes, bool read_only) {
  {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  if (read_only && ::chmod(name.c_str(), 0444) != 0) {
    throw std::runtime_error("cannot make " + name + " read-only");
  }
}

}  // namespace huskal::testing
