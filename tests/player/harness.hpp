// Test helpers: fresh temporary directories, files, and runs of programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace huskal::test {

using TempDir = huskal::testing::TempDir;

struct RunResult {
  int exit_code = -1;  // 128 + signal when the program was killed
  std::string out;
  std::string err;
};

// Runs argv[0] (searched on PATH) in `directory` with a fixed environment: PATH
// and HOME from the test's own, LC_ALL=C, and `extra` ("NAME=value").
RunResult run_program(const std::vector<std::string>& argv, const std::string& directory,
                      const std::vector<std::string>& extra = {});

// As run_program, but sends SIGINT to the program after `delay_ms`.
RunResult run_program_interrupted(const std::vector<std::string>& argv,
                                  const std::string& directory,
                                  const std::vector<std::string>& extra, int delay_ms);

// As run_program, with standard output and error on a pseudo-terminal; `out`
// holds everything the terminal received.
RunResult run_on_terminal(const std::vector<std::string>& argv, const std::string& directory,
                          const std::vector<std::string>& extra);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

// Little-endian 16-bit samples of a raw file.
std::vector<std::int16_t> read_s16(const std::string& path);

struct SoundFile {
  int rate_hz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};
// A sound file read through libsndfile.
SoundFile read_sound_file(const std::string& path);

}  // namespace huskal::test
