// What a first pass over a VOC file tells before it is played or described.
#include "player/summary.hpp"

#include <algorithm>
#include <cstdio>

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
  using voc::EventKind;
  Summary summary;
  voc::Reader reader(source, {voc::Samples::count, voc::Repeats::follow, endless_loops});
  for (;;) {
    const Event& event = reader.next();
    switch (event.kind) {
      case EventKind::block:
        if (event.block.type == 6 && event.block.repeat_count == 0xFFFF) {
          summary.endless = true;
        }
        if (summary.format.empty() && event.block.codec) {
          summary.format = format_text(event.block);
        }
        break;
      case EventKind::sound:
        summary.max_rate_hz = std::max(summary.max_rate_hz, event.rate_hz);
        summary.max_channels = std::max(summary.max_channels, event.channels);
        summary.seconds += static_cast<double>(event.frames) / event.rate_hz;
        break;
      case EventKind::error: summary.error = event.problem; return summary;
      case EventKind::end: return summary;
      default: break;
    }
  }
}

}  // namespace huskal::player
