// Helpers for the demo tests: shell runs and samples of raw bytes.
#include "test_support.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

namespace huskal::testing {

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

std::vector<std::int16_t> s16_samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples;
  samples.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return samples;
}

}  // namespace huskal::testing
