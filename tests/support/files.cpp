// Reading and writing the whole of a file, for tests that prepare and inspect directories.
#include "support/files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace huskal::testing {

// Writing replaces the contents, then sets the mode, and throws when it finds that either step
// failed. Reading gives an empty result for a file that cannot be opened, so exists() is what
// tells a missing file from an empty one.
void write_file(const std::string& path, std::string_view bytes, int mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      throw std::runtime_error("cannot write " + path);
    }
  }
  // Set separately, so the mode is exact whatever the umask, and also applies to a file that was
  // there before.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot set the mode of " + path);
  }
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, int mode) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
             mode);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at the link itself, so a symbolic link whose target is gone still exists.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace huskal::testing
