// Playing, exporting and describing one VOC file.
#include "player/play.hpp"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "player/file_sink.hpp"
#include "player/file_source.hpp"
#include "player/interrupt.hpp"
#include "player/renderer.hpp"

namespace huskal::player {

namespace {

using voc::Event;
using voc::EventKind;

std::string format_text(const voc::BlockInfo& block) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %.0f Hz %s",
                std::string(voc::codec_name(*block.codec)).c_str(), block.rate_hz,
                block.channels == 2 ? "stereo" : "mono");
  return text;
}

void report_problem(const std::string& name, const voc::Problem& problem) {
  std::fprintf(stderr, "vplay: %s: offset %llu: %s\n", name.c_str(),
               static_cast<unsigned long long>(problem.offset), problem.text.c_str());
}

// Control bytes of a file's text are shown as dots, so a text block cannot
// drive the terminal.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      c = '.';
    }
  }
  return out;
}

// The one-line display of name, format and time on a terminal's standard error.
class Progress {
 public:
  Progress(bool enabled, std::string name, std::string format, std::optional<double> total_seconds)
      : enabled_(enabled),
        name_(std::move(name)),
        format_(std::move(format)),
        total_(total_seconds) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void update(double elapsed_seconds) {
    if (!enabled_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(250)) {
      return;
    }
    last_ = now;
    shown_ = true;
    const std::string total = total_ ? clock_text(*total_) : std::string("endless");
    std::fprintf(stderr, "\r%s  %s  %s / %s\033[K", name_.c_str(), format_.c_str(),
                 clock_text(elapsed_seconds).c_str(), total.c_str());
    std::fflush(stderr);
  }

  void clear() {
    if (shown_) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
      shown_ = false;
    }
  }

 private:
  bool enabled_;
  std::string name_;
  std::string format_;
  std::optional<double> total_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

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

std::string clock_text(double seconds) {
  if (!(seconds >= 0)) {
    seconds = 0;
  }
  const auto tenths = static_cast<unsigned long long>(seconds * 10);
  char text[48];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

Summary summarize(voc::ByteSource& source, std::uint32_t endless_loops) {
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

Outcome play_file(const std::string& path, const std::string& shown_name,
                  const PlayOptions& options, AudioSink& device) {
  auto source = FileSource::open(path);
  if (!source) {
    std::fprintf(stderr, "vplay: %s: %s\n", shown_name.c_str(), source.error().c_str());
    return Outcome::failed;
  }
  const bool exporting = options.output_path.has_value();
  const Summary summary = summarize(*source, options.loops.value_or(1));
  if (summary.error) {
    report_problem(shown_name, *summary.error);
    return Outcome::failed;
  }

  const StreamFormat wanted{
      options.rate_hz.value_or(
          summary.max_rate_hz > 0 ? static_cast<int>(std::lround(summary.max_rate_hz)) : 8000),
      std::max(summary.max_channels, 1)};
  std::unique_ptr<FileSink> file_sink;
  if (std::error_code error;
      exporting && std::filesystem::equivalent(path, *options.output_path, error)) {
    std::fprintf(stderr, "vplay: %s: writing it would destroy the sound being read\n",
                 options.output_path->c_str());
    return Outcome::failed;
  }
  if (exporting) {
    file_sink = std::make_unique<FileSink>(*options.output_path);
  }
  AudioSink* const sink = exporting ? file_sink.get() : &device;
  const auto opened = sink->open(wanted);
  if (!opened) {
    if (exporting) {
      std::fprintf(stderr, "vplay: %s: %s\n", options.output_path->c_str(), opened.error().c_str());
      return Outcome::failed;
    }
    std::fprintf(stderr, "vplay: %s (use -o FILE.wav to write the sound to a file instead)\n",
                 opened.error().c_str());
    return Outcome::no_device;
  }

  Renderer renderer(*sink, *opened);
  const bool show_progress = !exporting && !options.quiet && ::isatty(STDERR_FILENO) == 1;
  const std::optional<double> total =
      summary.endless && !options.loops ? std::nullopt : std::optional<double>(summary.seconds);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  Progress progress(show_progress, base, summary.format, total);

  const std::uint32_t endless_loops =
      exporting ? options.loops.value_or(1) : options.loops.value_or(0);
  voc::Reader reader(*source, {voc::Samples::decode, voc::Repeats::follow, endless_loops});
  Outcome outcome = Outcome::played;
  for (bool done = false; !done;) {
    if (interrupt_signal() != 0) {
      break;
    }
    const Event& event = reader.next();
    switch (event.kind) {
      case EventKind::sound:
        if (auto put = renderer.put(event.samples, event.rate_hz, event.channels); !put) {
          progress.clear();
          std::fprintf(stderr, "vplay: %s: %s\n", shown_name.c_str(), put.error().c_str());
          sink->abandon();
          return Outcome::failed;
        }
        progress.update(
            static_cast<double>(renderer.frames_out() -
                                std::min(renderer.frames_out(), sink->queued_frames())) /
            opened->rate_hz);
        break;
      case EventKind::text:
        if (!exporting) {
          progress.clear();
          std::printf("%s\n", printable(event.text).c_str());
          std::fflush(stdout);
        }
        break;
      case EventKind::warning:
        progress.clear();
        report_problem(shown_name, event.problem);
        break;
      case EventKind::error:
        progress.clear();
        report_problem(shown_name, event.problem);
        outcome = Outcome::failed;
        done = true;
        break;
      case EventKind::end: done = true; break;
      default: break;
    }
  }
  if (interrupt_signal() != 0) {
    progress.clear();
    sink->abandon();
    return Outcome::interrupted;
  }
  auto flushed = renderer.flush();
  auto finished = flushed ? sink->finish() : flushed;
  progress.clear();
  if (!finished) {
    std::fprintf(stderr, "vplay: %s: %s\n",
                 exporting ? options.output_path->c_str() : shown_name.c_str(),
                 finished.error().c_str());
    sink->abandon();
    return Outcome::failed;
  }
  return interrupt_signal() != 0 ? Outcome::interrupted : outcome;
}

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
