// Helpers for the demo tests: shell runs and samples of raw bytes.
#include "test_support.hpp"

#include <iostream>

#include "support/run.hpp"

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
  const RunResult result =
      run({.argv = {"/bin/sh", "-c", command}, .env = inherited_environment()});
  // What the command said goes where it would have gone without the test.
  std::cout << result.out << std::flush;
  std::cerr << result.err << std::flush;
  return result.exited() ? result.exit_code : -1;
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
