// Playing or exporting one VOC file: the pipeline from the reader to a sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/options.hpp"
#include "player/outcome.hpp"
#include "player/source/file_source.hpp"

namespace huskal::player {

class AudioSink;
struct Keys;

// Plays the sound of `input` into `sink`: the device, or the file sink of an
// export when the options name an output file. `keys`, where they are read,
// pause, seek, change the volume, and skip or end. A sound `followed` by
// another on the same sink ends with it still playing, for the next to follow
// without a gap; else it is heard to its end.
[[nodiscard]] Outcome play_file(Input& input, const PlayOptions& options, AudioSink& sink,
                                Keys* keys = nullptr, bool followed = false);

}  // namespace huskal::player
