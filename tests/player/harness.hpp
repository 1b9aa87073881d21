// The player tests' helpers: shell lines with vplay in them, and sound read back from files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace huskal::testing {

// Runs `command` with bash in `directory`, as run_program runs a program,
// with each word "V" standing for `vplay`.
RunResult run_shell(const std::string& command, const std::string& vplay,
                    const std::string& directory, const std::vector<std::string>& extra = {});

// The first `count` bytes of a file, or fewer when it is shorter.
std::vector<std::uint8_t> read_file_head(const std::string& path, std::size_t count);

// Little-endian 16-bit samples of a raw file.
std::vector<std::int16_t> read_s16(const std::string& path);

struct SoundFile {
  int rate_hz = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};
// A sound file read through libsndfile.
SoundFile read_sound_file(const std::string& path);

}  // namespace huskal::testing
