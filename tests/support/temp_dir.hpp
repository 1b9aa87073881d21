// A fresh temporary directory for a test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace huskal::testing {

// Made with mkdtemp under TMPDIR (or /tmp). On destruction the tree is
// removed, read-only directories in it included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of an entry of the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace huskal::testing
