// Helpers for the demo tests: shell runs and samples of raw bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::testing {

// Wraps text in single quotes for the shell.
[[nodiscard]] std::string shell_quoted(std::string_view text);

// Runs a command line through /bin/sh; returns its exit status, or -1 when it
// did not end normally.
[[nodiscard]] int run_shell(const std::string& command);

// Little-endian 16-bit samples from raw bytes.
[[nodiscard]] std::vector<std::int16_t> s16_samples(const std::vector<std::uint8_t>& bytes);

}  // namespace huskal::testing
