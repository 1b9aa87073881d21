// What a run of vplay does: plays, exports or describes the files its command line names.
#include "player/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <huskal/version.hpp>
#include <memory>
#include <new>

#include "platform/system.hpp"
#include "player/cli.hpp"
#include "player/info.hpp"
#include "player/interrupt.hpp"
#include "player/play.hpp"
#include "player/sink/file_sink.hpp"
#include "player/sink/sdl_sink.hpp"
#include "player/sink/sound_formats.hpp"
#include "player/source/lookup.hpp"

namespace huskal::player {

namespace {

constexpr int exit_played = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

void say(const std::string& line) {
  std::fprintf(stderr, "vplay: %s\n", line.c_str());
}

// The sound a name given on the command line means, opened; the error is a
// whole message line.
std::expected<Input, std::string> find_and_open(const std::string& name, StreamReading streams) {
  const std::string shown = input_name(name);
  const std::optional<std::string> path = find_sound_file(name);
  if (!path) {
    return std::unexpected(shown + ": no such sound file");
  }
  auto source = open_sound(*path, streams);
  if (!source) {
    return std::unexpected(shown + ": " + source.error());
  }
  return Input{std::move(*source), *path, shown};
}

// Writes the one sound named into the file the options name. Stopped by a
// signal, it removes what it wrote, says so, and ends by that signal.
int export_sound(const Invocation& line) {
  std::unique_ptr<FileSink> sink;
  const auto stopped = [&](std::string_view reason) {
    if (sink && !sink->completed()) {
      sink->abandon();
      say(sink->stopped_text(reason));
    }
  };
  try {
    // The file written needs facts of the whole sound first: its widest
    // samples, and whether its length fits the format.
    auto input = find_and_open(line.names.front(), StreamReading::whole_first);
    if (!input) {
      if (interrupt_signal() == 0) {
        say(input.error());
      }
    } else if (auto prepared = FileSink::prepare(line.play, input->identity()); !prepared) {
      say(prepared.error());
    } else {
      sink = std::move(*prepared);
      const Outcome outcome = play_file(*input, line.play, *sink);
      if (outcome == Outcome::played && interrupt_signal() == 0) {
        return exit_played;
      }
    }
  } catch (const std::bad_alloc&) {
    if (!sink) {
      say("out of memory");
    }
    stopped("out of memory");
    return exit_failed;
  }
  if (const int signal_number = interrupt_signal(); signal_number != 0) {
    stopped("interrupted");
    sink.reset();
    sys::end_by_signal(signal_number);
  }
  return exit_failed;
}

}  // namespace

int run(std::span<const std::string> args) {
  const char* vplay_output = std::getenv("VPLAY_OUTPUT");
  const auto parsed = parse_invocation(args, vplay_output != nullptr ? vplay_output : "");
  if (!parsed) {
    std::fprintf(stderr, "vplay: %s (try 'vplay --help')\n", parsed.error().c_str());
    return exit_usage;
  }
  const Invocation& line = *parsed;
  if (line.help) {
    std::fputs(usage_text(sound_type_names()).c_str(), stdout);
    return exit_played;
  }
  if (line.version) {
    std::printf("vplay (huskal) %s\n%s", huskal::version, huskal::licence_notice);
    return exit_played;
  }
  if (line.play.output_type && !sound_format_named(*line.play.output_type)) {
    std::string types;
    for (const std::string& type : sound_type_names()) {
      types += (types.empty() ? "" : ", ") + type;
    }
    std::fprintf(stderr, "vplay: --type needs one of %s, not '%s' (try 'vplay --help')\n",
                 types.c_str(), line.play.output_type->c_str());
    return exit_usage;
  }
  if (line.list_devices) {
    const auto devices = list_devices();
    if (!devices) {
      say(devices.error());
      return exit_failed;
    }
    for (const std::string& name : *devices) {
      std::printf("%s\n", name.c_str());
    }
    return exit_played;
  }

  const InterruptHandlers interrupts;
  if (line.play.output_path) {
    return export_sound(line);
  }
  // The device is opened by the first file played, and kept for the next.
  const std::unique_ptr<AudioSink> device =
      line.info ? nullptr : make_device_sink({line.play.device, line.play.rate_hz});
  int code = exit_played;
  for (std::size_t index = 0; index < line.names.size(); ++index) {
    const std::string& name = line.names[index];
    Outcome outcome = Outcome::failed;
    // A stream plays as it arrives; --info counts it whole first.
    const StreamReading streams =
        line.info ? StreamReading::whole_first : StreamReading::as_it_arrives;
    if (auto input = find_and_open(name, streams)) {
      outcome = line.info ? show_info(*input, line.json ? InfoFormat::json : InfoFormat::table)
                          : play_file(*input, line.play, *device);
    } else if (interrupt_signal() == 0) {
      say(input.error());
    }
    if (outcome == Outcome::no_device) {
      return exit_failed;
    }
    if (outcome == Outcome::failed) {
      code = exit_failed;
    }
    // A first Ctrl-C skips to the next file; on the last file, a second
    // Ctrl-C within a second, SIGTERM or SIGHUP, the player ends as the
    // signal says.
    if (const int stop = interrupt_signal(); stop != 0) {
      if (quit_signal() == 0 && index + 1 < line.names.size()) {
        clear_skip();
        continue;
      }
      std::fflush(nullptr);
      sys::end_by_signal(stop);
    }
  }
  return code;
}

}  // namespace huskal::player
