// A fresh temporary directory that a test works in, and gets out of again.
#pragma once

#include <string>

namespace huskal::testing {

// Creates a new directory with mkdtemp, makes it the current directory, and
// on destruction returns to the previous one and removes the tree.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int previous_directory_fd_ = -1;
};

// Writes `bytes` into a new file `name`; a read-only file loses its write bits.
void write_file(const std::string& name, const std::string& bytes, bool read_only = false);

}  // namespace huskal::testing
