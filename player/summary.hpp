// What a first pass over a VOC file tells before it is played or described.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

struct Summary {
  double min_rate_hz = 0;  // of the blocks of sound and silence
  double max_rate_hz = 0;
  int max_channels = 0;
  double seconds = 0;
  std::uint64_t frames = 0;
  // The widest values of the sound blocks' codecs: 8 or 16 (0 for no sound).
  int sample_bits = 0;
  bool endless = false;  // an endless repeat plays sound
  bool interrupted = false;
  std::string format_text;                // the first sound block's codec, rate and channels
  std::optional<std::string> first_text;  // the first text block's bytes
  std::optional<voc::Problem> error;
};

// "8-bit PCM 8000 Hz mono": a sound block's codec, rate and channels.
[[nodiscard]] std::string sound_format_text(const voc::BlockInfo& block);

// Counts the file without decoding it, following repeats, an endless one
// `endless_loops` times; the passes of a repeat are multiplied out, so even
// nested repeats of 65,535 passes are counted at once; the repeats whose
// start blocks are at `once_repeats` (in increasing order) once. Stops early
// when the player is interrupted.
[[nodiscard]] Summary summarize(voc::ByteSource& source, std::uint32_t endless_loops,
                                std::vector<std::uint64_t> once_repeats = {});

}  // namespace huskal::player
