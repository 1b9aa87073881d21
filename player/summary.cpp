// What a first pass over a VOC file tells before it is played or described.
#include "player/summary.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

namespace huskal::player {

namespace {

std::string format_text(const voc::BlockInfo& block) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %.0f Hz %s",
                std::string(voc::codec_name(*block.codec)).c_str(), block.rate_hz,
                block.channels == 2 ? "stereo" : "mono");
  return text;
}

}  // namespace

Summary summarize(voc::ByteSource& source, std::uint32_t endless_loops) {
  using voc::Event;
  Summary summary;
  voc::Reader reader(source, {voc::Samples::count, voc::Repeats::follow, endless_loops});
  for (;;) {
    const Event& event = reader.next();
    if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      if (block->type == 6 && block->repeat_count == 0xFFFF) {
        summary.endless = true;
      }
      if (summary.format.empty() && block->codec) {
        summary.format = format_text(*block);
      }
    } else if (const auto* sound = std::get_if<voc::Sound>(&event)) {
      summary.max_rate_hz = std::max(summary.max_rate_hz, sound->rate_hz);
      summary.max_channels = std::max(summary.max_channels, sound->channels);
      summary.seconds += static_cast<double>(sound->frames) / sound->rate_hz;
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      summary.error = error->problem;
      return summary;
    } else if (std::holds_alternative<voc::End>(event)) {
      return summary;
    }
  }
}

}  // namespace huskal::player
