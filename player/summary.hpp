// What a first pass over a VOC file tells before it is played or described.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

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

}  // namespace huskal::player
