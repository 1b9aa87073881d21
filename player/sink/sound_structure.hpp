// A sound's structure as an export keeps it: cue points, sampler loops and a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace huskal::player {

// A named place in the output, in frames from its start.
struct CuePoint {
  std::uint64_t frame = 0;
  std::string label;  // UTF-8
};

// A stretch of the output that a sampler plays again.
struct SamplerLoop {
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;   // the first frame after the loop
  std::uint32_t play_count = 0;  // how many times the stretch is heard; 0 without end
};

struct SoundStructure {
  std::vector<CuePoint> cues;
  std::vector<SamplerLoop> loops;
  std::string comment;  // UTF-8; empty for none

  [[nodiscard]] bool empty() const { return cues.empty() && loops.empty() && comment.empty(); }
};

}  // namespace huskal::player
