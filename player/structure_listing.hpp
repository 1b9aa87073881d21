// What --info lists of a sound file that is not a VOC file: its format, cue points, loops and
// comment.
#pragma once

#include <optional>
#include <string>

#include "player/sink/sound_structure.hpp"

namespace huskal::player {

// The listing of the sound file at `path` as libsndfile reads it: a line of
// its format, rate, channels and length, then its cue points, sampler loops
// and comment (those of a WAV file read from its own chunks, with their
// labels); nothing when libsndfile does not read the file.
[[nodiscard]] std::optional<std::string> sound_file_listing(const std::string& path,
                                                            const std::string& shown_name);

// The lines of `structure` for a sound at `rate_hz`, each text shown as the
// terminal may show it.
[[nodiscard]] std::string structure_lines(const SoundStructure& structure, int rate_hz);

}  // namespace huskal::player
