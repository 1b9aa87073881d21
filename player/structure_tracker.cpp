// Where a VOC file's markers, texts and kept loops fall in an export's output.
#include "player/structure_tracker.hpp"

#include <algorithm>
#include <cmath>

#include "player/text/file_text.hpp"
#include "player/voc/format.hpp"

namespace huskal::player {

// Keeps a running length of the output in frames_, which sound() extends, and stamps markers,
// texts and loop ends with it through place(). start_output() must come before sound(), which
// converts with output_rate_hz_. The offsets are sorted here because block() looks them up by
// binary search. block() holds one loop open until its repeat ends, and take() hands over what was
// noted.
void StructureTracker::keep_loops(std::vector<std::uint64_t> offsets,
                                  std::uint32_t endless_play_count) {
  loop_offsets_ = std::move(offsets);
  std::sort(loop_offsets_.begin(), loop_offsets_.end());
  endless_play_count_ = endless_play_count;
}

void StructureTracker::set_comment(std::string_view bytes) {
  structure_.comment = file_text(bytes);
}

void StructureTracker::start_output(int rate_hz) {
  output_rate_hz_ = rate_hz;
}

void StructureTracker::sound(std::uint64_t frames, double rate_hz) {
  // The resampler leaves a stretch alone where its rate rounds to the output's.
  if (std::lround(rate_hz) == output_rate_hz_) {
    frames_ += static_cast<double>(frames);
  } else if (rate_hz > 0) {
    // 4000 frames at 8000 Hz in a 44100 Hz output add 4000 × 44100 / 8000 = 22050.
    frames_ += static_cast<double>(frames) * output_rate_hz_ / rate_hz;
  }
}

std::uint64_t StructureTracker::place() const {
  return static_cast<std::uint64_t>(std::llround(frames_));
}

void StructureTracker::marker(std::uint16_t value) {
  if (holds_.cues) {
    structure_.cues.push_back({place(), "marker " + std::to_string(value)});
  }
}

void StructureTracker::text(std::string_view bytes) {
  if (holds_.cues) {
    structure_.cues.push_back({place(), file_text(bytes)});
  }
}

void StructureTracker::block(const voc::BlockInfo& block) {
  const auto type = voc::BlockType{block.type};
  if (type == voc::BlockType::repeat_start &&
      std::binary_search(loop_offsets_.begin(), loop_offsets_.end(), block.offset)) {
    // The block counts the passes after the first: a repeat_count of 2 is heard 3 times. The count
    // is widened before 1 is added.
    const std::uint32_t plays = block.repeat_count == voc::endless_count
                                    ? endless_play_count_
                                    : std::uint32_t{block.repeat_count} + 1;
    open_loop_ = SamplerLoop{place(), 0, plays};
  } else if (type == voc::BlockType::repeat_end && open_loop_) {
    open_loop_->end_frame = place();
    // A loop with no output frames between its start and end is not noted.
    if (open_loop_->end_frame > open_loop_->start_frame) {
      structure_.loops.push_back(*open_loop_);
    }
    open_loop_.reset();
  }
}

SoundStructure StructureTracker::take(std::uint64_t frames) {
  SoundStructure taken = std::move(structure_);
  structure_ = {};
  for (CuePoint& cue : taken.cues) {
    cue.frame = std::min(cue.frame, frames);
  }
  for (SamplerLoop& loop : taken.loops) {
    loop.end_frame = std::min(loop.end_frame, frames);
  }
  // Cutting can leave a loop empty: one from 900 to 1000 in an output of 800 frames now ends
  // before it starts.
  std::erase_if(taken.loops,
                [](const SamplerLoop& loop) { return loop.end_frame <= loop.start_frame; });
  return taken;
}

}  // namespace huskal::player
