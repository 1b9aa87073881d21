// The --info printer: a VOC file's header, its blocks and its total duration.
#include "player/info.hpp"

#include <cstdio>
#include <variant>

#include "player/display_text.hpp"
#include "player/file_source.hpp"
#include "player/interrupt.hpp"
#include "player/summary.hpp"

namespace huskal::player {

namespace {

using voc::Event;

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
    if (interrupt_signal() != 0) {
      return Outcome::interrupted;
    }
    const Event& event = reader.next();
    if (const auto* h = std::get_if<voc::Header>(&event)) {
      std::printf("%s: VOC version %u.%02u, check word %s, signature %s, blocks from offset %u\n",
                  shown_name.c_str(), h->version >> 8, h->version & 0xFFu,
                  h->check_word_valid ? "valid" : "invalid",
                  h->signature_valid ? "valid" : "damaged", h->header_size);
      std::printf("%10s  %-16s %8s %10s %2s  %-13s %9s  %s\n", "offset", "type", "length",
                  "rate Hz", "ch", "codec", "duration", "marker/text");
    } else if (const auto* block = std::get_if<voc::BlockInfo>(&event)) {
      const voc::BlockInfo& b = *block;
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
    } else if (const auto* warning = std::get_if<voc::Warning>(&event)) {
      std::fflush(stdout);
      report_problem(shown_name, warning->problem);
    } else if (const auto* error = std::get_if<voc::Error>(&event)) {
      std::fflush(stdout);
      report_problem(shown_name, error->problem);
      outcome = Outcome::failed;
      done = true;
    } else if (std::holds_alternative<voc::End>(event)) {
      done = true;
    }
  }
  if (outcome == Outcome::played) {
    const Summary summary = summarize(*source, 1);
    if (summary.interrupted) {
      return Outcome::interrupted;
    }
    std::printf("total %.3f s (%s)%s\n", summary.seconds, clock_text(summary.seconds).c_str(),
                summary.endless ? ", an endless repeat counted once" : "");
  }
  std::fflush(stdout);
  return outcome;
}

}  // namespace huskal::player
