// A fresh temporary directory that a test works in, and gets out of again.
#pragma once

#include <string>

#include "support/temp_dir.hpp"

namespace huskal::testing {

// A TempDir that is the current directory while it lasts; on destruction
// the previous one is current again and the tree is removed.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return directory_.path(); }

 private:
  TempDir directory_;
  int previous_directory_fd_ = -1;
};

}  // namespace huskal::testing
