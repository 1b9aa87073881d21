// Where a VOC file's markers, texts and kept loops fall in an export's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "player/sink/sound_structure.hpp"
#include "player/voc/reader.hpp"

namespace huskal::player {

// Follows the sound as it goes into the resampler and notes, in frames of the
// output, where each marker and text block falls and where each repeat kept
// as a loop starts and ends. A place is counted as an exact number of output
// frames (a stretch resampled from rate R to the output rate O counts F × O / R
// of them) and rounded once, when it is noted.
class StructureTracker {
 public:
  // What the written file can hold.
  struct Holds {
    bool cues = false;
    bool loops = false;
    std::size_t most_loops = SIZE_MAX;
  };
  explicit StructureTracker(Holds holds) : holds_(holds) {}

  [[nodiscard]] const Holds& holds() const { return holds_; }

  // The repeats written once, as loops: their start blocks' offsets.
  // `endless_play_count` is how often an endless one is heard (0: without end).
  void keep_loops(std::vector<std::uint64_t> offsets, std::uint32_t endless_play_count);
  [[nodiscard]] const std::vector<std::uint64_t>& kept_loops() const { return loop_offsets_; }

  // The file's comment: its first text block, as its bytes.
  void set_comment(std::string_view bytes);
  [[nodiscard]] const std::string& comment() const { return structure_.comment; }

  // The output's rate; places count from the first frame written at it.
  void start_output(int rate_hz);
  // Frames taken into the output, at the rate they were decoded at.
  void sound(std::uint64_t frames, double rate_hz);
  void marker(std::uint16_t value);
  void text(std::string_view bytes);
  // A repeat start or end block: where a kept loop starts or ends. A loop
  // whose end is never reached (the stretch written ends inside it) is dropped.
  void block(const voc::BlockInfo& block);

  // What was noted, each place at most `frames`, the length of the output.
  [[nodiscard]] SoundStructure take(std::uint64_t frames);

 private:
  [[nodiscard]] std::uint64_t place() const;

  Holds holds_;
  std::vector<std::uint64_t> loop_offsets_;
  std::uint32_t endless_play_count_ = 0;
  int output_rate_hz_ = 0;
  double frames_ = 0;
  std::optional<SamplerLoop> open_loop_;
  SoundStructure structure_;
};

}  // namespace huskal::player
