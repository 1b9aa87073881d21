// What a first pass over a VOC file tells before it is played or described.
#include "player/summary.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "player/interrupt.hpp"

namespace huskal::player {

// Runs a counting voc::Reader through the file and gathers its events into a Summary. Blocks and
// texts fill in the format, sample width, lowest rate and first text along the way; the totals
// arrive only with the End event, so after an error or interrupt they keep their initial values.
// This function reads block.codec unchecked, so its caller must make sure it is set.
std::string sound_format_text(const voc::BlockInfo& block) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %.0f Hz %s",
                std::string(voc::codec_name(*block.codec)).c_str(), block.rate_hz,
                block.channels == 2 ? "stereo" : "mono");
  return text;
}

Summary summarize(voc::ByteSource& source, std::uint32_t endless_loops,
                  std::vector<std::uint64_t> once_repeats) {
  using voc::Event;
  Summary summary;
  voc::Reader reader(
      source, {voc::Samples::count, voc::Repeats::follow, endless_loops, std::move(once_repeats)});
  for (;;) {
    // The reader counts a block a call, so a long file of small blocks stops at once too.
    if (interrupt_signal() != 0) {
      summary.interrupted = true;
      return summary;
    }
    const Event& event = reader.next();
    if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      if (block->codec) {
        // Later sound blocks may differ in format; only the first is described, while sample_bits
        // goes on to take the widest.
        if (summary.format_text.empty()) {
          summary.format_text = sound_format_text(*block);
        }
        summary.sample_bits = std::max(summary.sample_bits, voc::decoded_bits(*block->codec));
      }
      if (block->has_sound && block->rate_hz > 0) {
        // 0 means no rate seen yet; without this case the minimum would stay at 0.
        summary.min_rate_hz = summary.min_rate_hz == 0
                                  ? block->rate_hz
                                  : std::min(summary.min_rate_hz, block->rate_hz);
      }
    } else if (const auto* text = std::get_if<voc::Text>(&event)) {
      if (!summary.first_text) {
        summary.first_text = text->text;
      }
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      // What was gathered before the problem is returned along with it.
      summary.error = error->problem;
      return summary;
    } else if (const auto* end = std::get_if<voc::End>(&event)) {
      summary.max_rate_hz = end->totals.max_rate_hz;
      summary.max_channels = end->totals.max_channels;
      summary.seconds = end->totals.length.seconds;
      summary.frames = end->totals.length.frames;
      summary.endless = end->totals.endless;
      return summary;
    }
  }
}

}  // namespace huskal::player
