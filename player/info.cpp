// The --info printer: a VOC file's header, its blocks and its total duration.
#include "player/info.hpp"

#include <cstdio>

#include "player/display_text.hpp"
#include "player/file_source.hpp"
#include "player/summary.hpp"

namespace huskal::player {

namespace {

using voc::Event;
using voc::EventKind;

const char* type_name(std::uint8_t type) {
  switch (type) {
    case 1: return "sound";
    case 2: return "continuation";
    case 3: return "silence";
    case 4: return "marker";
    case 5: return "text";
    case 6: return "repeat start";
    case 7: return "repeat end";
    case 8: return "extended";
    case 9: return "sound (1.20)";
    default: return "unknown";
  }
}

}  // namespace

Outcome show_info(const std::string& path, const std::string& shown_name) {
  auto source = FileSource::open(path);
  if (!source) {
    std::fprintf(stderr, "vplay: %s: %s\n", shown_name.c_str(), source.error().c_str());
    return Outcome::failed;
  }
  voc::Reader reader(*source, {voc::Samples::count, voc::Repeats::list_once, 1});
  Outcome outcome = Outcome::played;
  for (bool done = false; !done;) {
    const Event& event = reader.next();
    switch (event.kind) {
      case EventKind::header: {
        const voc::Header& h = event.header;
        std::printf("%s: VOC version %u.%02u, check word %s, signature %s, blocks from offset %u\n",
                    shown_name.c_str(), h.version >> 8, h.version & 0xFFu,
                    h.check_word_valid ? "valid" : "invalid",
                    h.signature_valid ? "valid" : "damaged", h.header_size);
        std::printf("%10s  %-16s %8s %10s %2s  %-13s %9s  %s\n", "offset", "type", "length",
                    "rate Hz", "ch", "codec", "duration", "marker/text");
        break;
      }
      case EventKind::block: {
        const voc::BlockInfo& b = event.block;
        char type[32];
        std::snprintf(type, sizeof type, "%u %s", b.type, type_name(b.type));
        std::string rate, channels, codec, duration, extra;
        if (b.has_sound && b.rate_hz > 0) {
          char text[32];
          std::snprintf(text, sizeof text, "%.1f", b.rate_hz);
          rate = text;
          channels = std::to_string(b.channels);
          codec = b.codec ? std::string(voc::codec_name(*b.codec)) : (b.type == 3 ? "silence" : "");
          std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(b.frames) / b.rate_hz);
          duration = text;
        }
        if (b.type == 4) {
          extra = std::to_string(b.marker);
        } else if (b.type == 5) {
          extra = "\"" + printable(b.text) + "\"";
        } else if (b.type == 6) {
          extra =
              b.repeat_count == 0xFFFF ? "endless" : std::to_string(b.repeat_count + 1) + " times";
        }
        std::printf("%10llu  %-16s %8u %10s %2s  %-13s %9s  %s\n",
                    static_cast<unsigned long long>(b.offset), type, b.length, rate.c_str(),
                    channels.c_str(), codec.c_str(), duration.c_str(), extra.c_str());
        break;
      }
      case EventKind::warning:
        std::fflush(stdout);
        report_problem(shown_name, event.problem);
        break;
      case EventKind::error:
        std::fflush(stdout);
        report_problem(shown_name, event.problem);
        outcome = Outcome::failed;
        done = true;
        break;
      case EventKind::end: done = true; break;
      default: break;
    }
  }
  if (outcome == Outcome::played) {
    const Summary summary = summarize(*source, 1);
    std::printf("total %.3f s (%s)%s\n", summary.seconds, clock_text(summary.seconds).c_str(),
                summary.endless ? ", an endless repeat counted once" : "");
  }
  std::fflush(stdout);
  return outcome;
}

}  // namespace huskal::player
