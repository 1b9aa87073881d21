// Playing, exporting and describing one VOC file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

// What a first pass over a file tells before it is played.
struct Summary {
  double max_rate_hz = 0;
  int max_channels = 0;
  double seconds = 0;
  bool endless = false;
  std::string format;  // the first sound block's codec, rate and channels
  std::optional<voc::Problem> error;
};

// Passes over the file without decoding, following repeats, an endless one
// `endless_loops` times.
[[nodiscard]] Summary summarize(voc::ByteSource& source, std::uint32_t endless_loops);

struct PlayOptions {
  std::optional<std::string> output_path;  // export instead of playing
  std::optional<int> rate_hz;
  std::optional<std::uint32_t> loops;
  std::string device;
  bool quiet = false;
};

enum class Outcome { played, failed, no_device, interrupted };

class AudioSink;

// Plays the file at `path` on `device`, or exports it when the options name an
// output file; `shown_name` names it in messages.
[[nodiscard]] Outcome play_file(const std::string& path, const std::string& shown_name,
                                const PlayOptions& options, AudioSink& device);

// Writes the header and one line per block, then the total duration.
[[nodiscard]] Outcome show_info(const std::string& path, const std::string& shown_name);

// "m:ss.t" for a duration.
[[nodiscard]] std::string clock_text(double seconds);

}  // namespace huskal::player
