// What the command line asks of playing and writing a sound: the checked option values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace huskal::player {

// The name that stands for standard input as a sound file, and for standard
// output as the file written.
inline constexpr std::string_view standard_stream_name = "-";

// The output rates that can be asked for.
inline constexpr int min_rate_hz = 1'000;
inline constexpr int max_rate_hz = 384'000;

struct PlayOptions {
  // Export instead of playing: the file written, or "-" for standard output.
  std::optional<std::string> output_path;
  // The written file's format by name (an extension such as "wav", lower
  // case), in place of the output file's own extension.
  std::optional<std::string> output_type;
  // The written file's sample width: 8, 16, 24 or 32 bits.
  std::optional<int> bits;
  // The output rate, 1,000 to 384,000 Hz; by default the highest in the file.
  std::optional<int> rate_hz;
  // How many times an endless repeat plays (at least 1).
  std::optional<std::uint32_t> loops;
  // An export writes each repeat of a run of sound once, with a sampler loop
  // over it, where the written file holds loops.
  bool keep_loops = false;
  // A factor on every sample (0 or more; a gain in dB is turned into one).
  double volume = 1.0;
  // Where in the sound playing or writing starts, and how much of it follows.
  double start_seconds = 0;
  std::optional<double> length_seconds;
  // The audio device to play on; empty for the default one.
  std::string device;
  bool quiet = false;
};

}  // namespace huskal::player
