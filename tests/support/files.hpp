// Reading and writing the whole of a file, for tests that prepare and inspect directories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace huskal::testing {

// Writes `bytes` into `path`, replacing what was there, and gives it `mode`
// (0444 makes it read-only). Throws when the file cannot be written.
void write_file(const std::string& path, std::string_view bytes, int mode = 0644);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, int mode = 0644);

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
std::vector<std::uint8_t> read_bytes(const std::string& path);

// Whether `path` names anything, a dangling link included.
bool exists(const std::string& path);

}  // namespace huskal::testing
