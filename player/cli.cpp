// The command line of vplay: parsing it, and running what it asks for.
#include "player/cli.hpp"

#include <charconv>
#include <cstdio>

#include "player/info.hpp"
#include "player/interrupt.hpp"
#include "player/lookup.hpp"
#include "player/sdl_sink.hpp"

#ifndef HUSKAL_VERSION
#define HUSKAL_VERSION "0"
#endif

namespace huskal::player {

namespace {

constexpr int exit_played = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

template <typename Number>
std::expected<Number, std::string> number_in(const std::string& option, const std::string& text,
                                             Number low, Number high) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::unexpected(option + " needs a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

}  // namespace

std::string usage_text() {
  return "Usage: vplay [OPTION]... NAME...\n"
         "Play VOC sound files one after the other, or write one to a sound file.\n"
         "A NAME without extension finds NAME.VOC, in any case, or the file whose\n"
         "8.3 alias it is.\n"
         "\n"
         "  -o, --output FILE   write the sound to FILE (.wav, .flac, .aiff, .ogg)\n"
         "                      instead of playing it\n"
         "      --rate HZ       output rate (default: the highest rate in the file)\n"
         "      --loops N       play an endless repeat N times (default when\n"
         "                      writing a file: 1; when playing: until interrupted)\n"
         "      --device NAME   play on this audio device\n"
         "      --list-devices  list the audio devices\n"
         "      --info          describe the file's header and blocks\n"
         "  -q, --quiet         show no progress line\n"
         "  -h, --help          show this help\n"
         "      --version       show the version\n"
         "\n"
         "Exit status: 0 played, 1 a file could not be played, 2 bad usage,\n"
         "130 interrupted.\n";
}

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args) {
  CommandLine line;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      line.names.push_back(arg);
      continue;
    }
    auto value = [&]() -> std::expected<std::string, std::string> {
      if (i + 1 >= args.size()) {
        return std::unexpected(arg + " needs a value");
      }
      return args[++i];
    };
    if (arg == "--") {
      options_done = true;
    } else if (arg == "-o" || arg == "--output") {
      auto v = value();
      if (!v) {
        return std::unexpected(v.error());
      }
      line.play.output_path = *v;
    } else if (arg == "--rate") {
      auto v = value();
      if (!v) {
        return std::unexpected(v.error());
      }
      auto rate = number_in<int>(arg, *v, 1, 1'000'000);
      if (!rate) {
        return std::unexpected(rate.error());
      }
      line.play.rate_hz = *rate;
    } else if (arg == "--loops") {
      auto v = value();
      if (!v) {
        return std::unexpected(v.error());
      }
      auto loops = number_in<std::uint32_t>(arg, *v, 1, 1'000'000);
      if (!loops) {
        return std::unexpected(loops.error());
      }
      line.play.loops = *loops;
    } else if (arg == "--device") {
      auto v = value();
      if (!v) {
        return std::unexpected(v.error());
      }
      line.play.device = *v;
    } else if (arg == "--list-devices") {
      line.list_devices = true;
    } else if (arg == "--info") {
      line.info = true;
    } else if (arg == "-q" || arg == "--quiet") {
      line.play.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else {
      return std::unexpected("unknown option '" + arg + "'");
    }
  }
  if (line.help || line.version || line.list_devices) {
    return line;
  }
  if (line.names.empty()) {
    return std::unexpected("no sound file named");
  }
  if (line.play.output_path && line.names.size() > 1) {
    return std::unexpected("-o writes one sound file; name one");
  }
  return line;
}

int run(std::span<const std::string> args) {
  const auto parsed = parse_command_line(args);
  if (!parsed) {
    std::fprintf(stderr, "vplay: %s\nTry 'vplay --help'.\n", parsed.error().c_str());
    return exit_usage;
  }
  const CommandLine& line = *parsed;
  if (line.help) {
    std::fputs(usage_text().c_str(), stdout);
    return exit_played;
  }
  if (line.version) {
    std::printf("vplay (huskal) %s\n", HUSKAL_VERSION);
    return exit_played;
  }
  if (line.list_devices) {
    const auto devices = list_devices();
    if (!devices) {
      std::fprintf(stderr, "vplay: %s\n", devices.error().c_str());
      return exit_failed;
    }
    for (const std::string& name : *devices) {
      std::printf("%s\n", name.c_str());
    }
    return exit_played;
  }

  install_interrupt_handlers();
  // The device is opened by the first file played, and kept for the next.
  const std::unique_ptr<AudioSink> device = make_device_sink(line.play.device);
  int code = exit_played;
  for (const std::string& name : line.names) {
    const std::optional<std::string> path = find_sound_file(name);
    if (!path) {
      std::fprintf(stderr, "vplay: %s: no such sound file\n", name.c_str());
      code = exit_failed;
      continue;
    }
    const Outcome outcome =
        line.info ? show_info(*path, name) : play_file(*path, name, line.play, *device);
    switch (outcome) {
      case Outcome::played: break;
      case Outcome::failed: code = exit_failed; break;
      case Outcome::no_device: return exit_failed;
      case Outcome::interrupted: return 128 + interrupt_signal();
    }
    if (interrupt_signal() != 0) {
      return 128 + interrupt_signal();
    }
  }
  return code;
}

}  // namespace huskal::player
