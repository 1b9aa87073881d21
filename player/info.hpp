// The --info printer: a VOC file's header, its blocks and its total duration.
#pragma once

#include <string>

#include "player/outcome.hpp"

namespace huskal::player {

// Writes the header and one line per block, then the total duration, of the
// file at `path`; `shown_name` names it.
[[nodiscard]] Outcome show_info(const std::string& path, const std::string& shown_name);

}  // namespace huskal::player
