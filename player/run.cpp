// What a run of vplay does: plays, exports or describes the files its command line names.
#include "player/run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <huskal/version.hpp>
#include <memory>
#include <new>
#include <optional>
#include <random>

#include "platform/system.hpp"
#include "player/batch.hpp"
#include "player/cli.hpp"
#include "player/info.hpp"
#include "player/info_json.hpp"
#include "player/interrupt.hpp"
#include "player/key_control.hpp"
#include "player/key_terminal.hpp"
#include "player/play.hpp"
#include "player/sink/device_sink.hpp"
#include "player/sink/file_formats.hpp"
#include "player/sink/file_sink.hpp"
#include "player/source/lookup.hpp"
#include "player/text/messages.hpp"

namespace huskal::player {

namespace {

constexpr int exit_played = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// Why a name given on the command line gives no sound to read.
struct OpenFailure {
  std::string shown_name;
  std::optional<std::string> path;  // the file found, when one was
  std::string reason;

  [[nodiscard]] std::string line() const { return shown_name + ": " + reason; }
};

// The sound a name given on the command line means, opened.
std::expected<Input, OpenFailure> find_and_open(const std::string& name, StreamReading streams) {
  const std::string shown = input_name(name);
  const std::optional<std::string> path = find_sound_file(name);
  if (!path) {
    return std::unexpected(OpenFailure{shown, std::nullopt, "no such sound file"});
  }
  auto source = open_sound(*path, streams);
  if (!source) {
    return std::unexpected(OpenFailure{shown, *path, source.error()});
  }
  return Input{std::move(*source), *path, shown};
}

bool is_folder(const std::string& path) {
  const auto info = sys::stat(path.c_str());
  return info && S_ISDIR(info->st_mode);
}

// Writes the one sound named into the file the options name. Stopped by a
// signal, it removes what it wrote, says so, and ends by that signal.
int export_sound(const Invocation& line, const sys::ReopenedDescriptors& reopened) {
  // The sound would go to the /dev/null that stands in for it.
  if (*line.play.output_path == standard_stream_name && reopened.output) {
    say("standard output is closed");
    return exit_failed;
  }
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
        say(input.error().line());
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
    // A broken pipe is most likely standard error's own: nothing to say.
    if (signal_number != SIGPIPE) {
      stopped("interrupted");
    }
    sink.reset();
    sys::end_by_signal(signal_number);
  }
  return exit_failed;
}

// Does what the command line asks; what it prints goes to `out`.
int run_line(std::span<const std::string> args, const sys::ReopenedDescriptors& reopened,
             StandardOutput& out) {
  const char* vplay_output = std::getenv("VPLAY_OUTPUT");
  const auto parsed =
      parse_invocation(args, vplay_output != nullptr ? vplay_output : "", is_folder);
  if (!parsed) {
    say(parsed.error() + " (try 'vplay --help')");
    return exit_usage;
  }
  const Invocation& line = *parsed;
  if (line.help) {
    out.write(usage_text(file_type_names()));
    return exit_played;
  }
  if (line.version) {
    out.write(std::string("vplay (huskal) ") + huskal::version + "\n" + huskal::licence_notice);
    return exit_played;
  }
  if (line.play.output_type && !file_format_named(*line.play.output_type)) {
    std::string types;
    for (const std::string& type : file_type_names()) {
      types += (types.empty() ? "" : ", ") + type;
    }
    say("--type needs one of " + types + ", not '" + *line.play.output_type +
        "' (try 'vplay --help')");
    return exit_usage;
  }
  if (line.list_devices) {
    const auto devices = list_devices();
    if (!devices) {
      say(devices.error());
      return exit_failed;
    }
    for (const std::string& name : *devices) {
      out.write(name + "\n");
    }
    return exit_played;
  }

  const InterruptHandlers interrupts(line.play.output_path ? Work::exporting : Work::playing);
  if (line.folder_output) {
    return convert_folder(line, [&](const Invocation& one) { return export_sound(one, reopened); });
  }
  if (line.play.output_path) {
    return export_sound(line, reopened);
  }
  // Keys act while files play, where standard input is the terminal.
  const std::unique_ptr<KeyTerminal> terminal = line.info ? nullptr : KeyTerminal::take();
  KeyState key_state;
  std::optional<Keys> keys;
  if (terminal) {
    keys.emplace(*terminal, key_state);
  }
  // The device is opened by the first file played, and kept for the next.
  const std::unique_ptr<AudioSink> device =
      line.info ? nullptr : make_device_sink({line.play.device, line.play.rate_hz});
  int code = exit_played;
  std::vector<std::string> names = line.names;
  if (line.shuffle) {
    std::shuffle(names.begin(), names.end(), std::mt19937_64(std::random_device{}()));
  }
  for (std::size_t index = 0; index < names.size(); ++index) {
    const std::string& name = names[index];
    Outcome outcome = Outcome::failed;
    // A stream plays as it arrives; --info counts it whole first.
    const StreamReading streams =
        line.info ? StreamReading::whole_first : StreamReading::as_it_arrives;
    if (auto input = find_and_open(name, streams)) {
      // Files in a row follow each other on the device without a gap.
      const bool followed = index + 1 < names.size();
      outcome = line.info
                    ? show_info(*input, line.json ? InfoFormat::json : InfoFormat::table, out)
                    : play_file(*input, line.play, *device, keys ? &*keys : nullptr, followed);
    } else if (interrupt_signal() == 0) {
      say(input.error().line());
      // A script reading the JSON lines finds every file named, in order.
      if (line.info && line.json) {
        const OpenFailure& failure = input.error();
        out.write(unopened_json(failure.shown_name, failure.path, failure.reason));
        out.flush();
      }
    }
    if (outcome == Outcome::no_device) {
      return exit_failed;
    }
    if (outcome == Outcome::failed) {
      code = exit_failed;
    }
    // q: the run ends as if the list ended here.
    if (outcome == Outcome::quit) {
      break;
    }
    // A first Ctrl-C skips to the next file; on the last file, a second
    // Ctrl-C within a second, SIGTERM or SIGHUP, the player ends as the
    // signal says.
    if (const int stop = interrupt_signal(); stop != 0) {
      if (quit_signal() == 0 && index + 1 < names.size()) {
        clear_skip();
        continue;
      }
      if (terminal) {
        terminal->give_back();
      }
      out.flush();
      sys::end_by_signal(stop);
    }
  }
  // The last file played is still heard when names after it opened nothing.
  if (device) {
    if (auto drained = device->finish(); !drained) {
      say(drained.error());
      code = exit_failed;
    }
  }
  return code;
}

}  // namespace

int run(std::span<const std::string> args, const sys::ReopenedDescriptors& reopened) {
  StandardOutput out(reopened.output);
  const int code = run_line(args, reopened, out);
  // What was printed must have reached standard output, or the run failed.
  if (const std::optional<std::string> failure = out.close()) {
    say(*failure);
    return code == exit_played ? exit_failed : code;
  }
  return code;
}

}  // namespace huskal::player
