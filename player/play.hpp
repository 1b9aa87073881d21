// Playing or exporting one VOC file: the pipeline from the reader to a sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/options.hpp"
#include "player/outcome.hpp"

namespace huskal::player {

class AudioSink;

// Plays the file at `path` on `device`, or exports it when the options name an
// output file; `shown_name` names it in messages.
[[nodiscard]] Outcome play_file(const std::string& path, const std::string& shown_name,
                                const PlayOptions& options, AudioSink& device);

}  // namespace huskal::player
