// Which repeats of a VOC file an export can write once, as a sampler loop (--keep-loops).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/voc/byte_source.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

struct LoopPlan {
  // The start blocks of the repeats written once, with a loop over them.
  std::vector<std::uint64_t> offsets;
  // The repeats that stay unrolled, each with the reason, to be said.
  std::vector<voc::Problem> unrolled;
};

// Looks at the blocks of the file once, in their order. A repeat becomes a
// loop when it stands outside every other repeat, holds none, and holds sound
// blocks only (with markers, texts and format blocks among them, which make
// no sound): a contiguous run of sound. A repeat over silence blocks, or one
// that holds or sits inside another repeat, stays unrolled, and is said once
// (the outermost of nested ones). A repeat without sound, or without its end,
// plays nothing twice, and is neither. Past the `most_loops` a file holds,
// the repeats that could be loops stay unrolled, and are said.
[[nodiscard]] LoopPlan plan_loops(voc::ByteSource& source, std::size_t most_loops = SIZE_MAX);

}  // namespace huskal::player
