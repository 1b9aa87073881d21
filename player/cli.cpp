// The command line of vplay: its options in GNU form, their values and their combinations.
#include "player/cli.hpp"

#include <getopt.h>

#include <algorithm>
#include <cctype>

#include "player/option_values.hpp"

namespace huskal::player {

namespace {

// Each option's code: its short letter where it has one, a number past the
// letters where it has none.
enum Code : int {
  code_output = 'o',
  code_type = 't',
  code_quiet = 'q',
  code_help = 'h',
  // 256 lies above the value of every short letter, so these codes cannot clash with one, nor with
  // the '?' and ':' that getopt_long returns for errors. The entries below count up from here:
  // code_loops is 257, code_force 269.
  code_rate = 256,
  code_loops,
  code_bits,
  code_volume,
  code_start,
  code_length,
  code_device,
  code_list_devices,
  code_info,
  code_json,
  code_shuffle,
  code_version,
  code_keep_loops,
  code_force,
  // This entry leaves the count. An entry without a value added after it would get the number of
  // 'k', not one past the letters, so new long-only options go above it.
  code_jobs = 'j',
};

// More conversions at once than this would only wait for each other.
constexpr unsigned max_jobs = 256;

// The leading ':' makes getopt_long return ':' for a missing value and '?' for its other errors,
// which parse_invocation() tells apart. A ':' after a letter means that the option takes a value.
// Each letter here needs its row in long_options too.
constexpr const char* short_options = ":o:t:j:qh";

// The null flag pointer in each row makes getopt_long return the row's code. The row of zeros ends
// the table for getopt_long; the loops in this file run over it as well, so they test the name for
// null.
constexpr option long_options[] = {
    {"output", required_argument, nullptr, code_output},
    {"type", required_argument, nullptr, code_type},
    {"bits", required_argument, nullptr, code_bits},
    {"rate", required_argument, nullptr, code_rate},
    {"loops", required_argument, nullptr, code_loops},
    {"keep-loops", no_argument, nullptr, code_keep_loops},
    {"jobs", required_argument, nullptr, code_jobs},
    {"force", no_argument, nullptr, code_force},
    {"volume", required_argument, nullptr, code_volume},
    {"start", required_argument, nullptr, code_start},
    {"length", required_argument, nullptr, code_length},
    {"device", required_argument, nullptr, code_device},
    {"list-devices", no_argument, nullptr, code_list_devices},
    {"info", no_argument, nullptr, code_info},
    {"json", no_argument, nullptr, code_json},
    {"shuffle", no_argument, nullptr, code_shuffle},
    {"quiet", no_argument, nullptr, code_quiet},
    {"help", no_argument, nullptr, code_help},
    {"version", no_argument, nullptr, code_version},
    {nullptr, 0, nullptr, 0},
};

// The option as messages name it: its long form.
std::string option_name(int code) {
  for (const option& o : long_options) {
    // Without the null test, code 0 would match the closing row and a null name would be appended.
    if (o.name != nullptr && o.val == code) {
      return std::string("--") + o.name;
    }
  }
  // Reached only for a code with no row in the table; it is then shown as a letter, so 'x' gives
  // "-x".
  return "-" + std::string(1, static_cast<char>(code));
}

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

bool is_option_code(int code) {
  // Code 0 must not count as ours: refusal() relies on it to mean a long option that getopt_long
  // could not settle. The name test keeps the closing row, whose value is 0, out of the match.
  return std::any_of(std::begin(long_options), std::end(long_options),
                     [&](const option& o) { return o.name != nullptr && o.val == code; });
}

// The reason getopt_long refused an option. `code` is the option it found:
// 0 for a long option it does not know, or one of ours given a value it does
// not take, or the unknown letter of a short option; `element` is the
// argument it was looking at when the option was long.
std::string refusal(std::string_view element, int code) {
  // For --quiet=yes getopt_long leaves the code 'q', which is in the table, so the answer is
  // "--quiet takes no value".
  if (is_option_code(code)) {
    return option_name(code) + " takes no value";
  }
  if (code != 0 || !element.starts_with("--")) {
    return "unknown option " + quoted("-" + std::string(1, static_cast<char>(code)));
  }
  // Only the name is looked up and shown: --frob=3 becomes --frob. Without a '=' find() gives npos
  // and the whole element is kept.
  const std::string_view typed = element.substr(0, element.find('='));
  std::string matches;
  for (const option& o : long_options) {
    // getopt_long accepts an unambiguous start of a long name, so a refused one may fit several.
    // --l lists --loops, --length and --list-devices, in table order. The size test keeps a bare
    // "--" from matching every name, as an empty start would.
    if (o.name != nullptr && typed.size() > 2 &&
        std::string_view(o.name).starts_with(typed.substr(2))) {
      matches += (matches.empty() ? "--" : ", --") + std::string(o.name);
    }
  }
  if (!matches.empty()) {
    return "option " + quoted(typed) + " is ambiguous: it could be " + matches;
  }
  return "unknown option " + quoted(typed);
}

// Reads one option's value into the invocation; the error is the reason.
std::expected<void, std::string> take_value(Invocation& line, int code, std::string_view value) {
  // Each case checks its value before storing it, and a stored value replaces an earlier one, so
  // of -o a.wav -o b.wav the last counts.
  PlayOptions& play = line.play;
  // Builds the whole refusal from what was wanted: --bits 12 gives "--bits needs 8, 16, 24 or 32,
  // not '12'".
  const auto wrong = [&](std::string_view wanted) {
    return std::unexpected(option_name(code) + " needs " + std::string(wanted) + ", not " +
                           quoted(value));
  };
  switch (code) {
    case code_output:
      if (value.empty()) {
        return wrong("a file name");
      }
      play.output_path = value;
      break;
    case code_type: {
      // A type is a bare name: ".wav" and "a/wav" are refused here. Whether the format exists is
      // not checked at this point.
      if (value.empty() || value.find_first_of("./") != std::string_view::npos) {
        return wrong("a format name such as wav or flac");
      }
      std::string type(value);
      for (char& c : type) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold for bytes above 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      play.output_type = type;
      break;
    }
    case code_bits: {
      const auto bits = whole_number(value, 8, 32);
      // The remainder test drops widths inside the range that are not whole bytes: 12 leaves 4 and
      // is refused, 24 leaves 0 and passes.
      if (!bits || *bits % 8 != 0) {
        return wrong("8, 16, 24 or 32");
      }
      play.bits = static_cast<int>(*bits);
      break;
    }
    case code_rate: {
      const auto rate = whole_number(value, min_rate_hz, max_rate_hz);
      if (!rate) {
        return wrong("a whole number of hertz from 1000 to 384000");
      }
      play.rate_hz = static_cast<int>(*rate);
      break;
    }
    case code_loops: {
      // The upper limit is the largest value of the field's type, so the cast below loses nothing.
      const auto loops = whole_number(value, 1, UINT32_MAX);
      if (!loops) {
        return wrong("a whole number from 1 to 4294967295");
      }
      play.loops = static_cast<std::uint32_t>(*loops);
      break;
    }
    case code_jobs: {
      // The range starts at 1, which leaves 0 in Invocation::jobs to mean that no number was
      // given.
      const auto jobs = whole_number(value, 1, max_jobs);
      if (!jobs) {
        return wrong("a whole number of conversions at once, from 1 to " +
                     std::to_string(max_jobs));
      }
      line.jobs = static_cast<unsigned>(*jobs);
      break;
    }
    case code_keep_loops: play.keep_loops = true; break;
    case code_force: line.force = true; break;
    case code_volume: {
      const auto factor = volume_factor(value);
      if (!factor) {
        return wrong("a factor of 0 or more (such as 0.5) or a gain in dB (such as -6dB)");
      }
      play.volume = *factor;
      break;
    }
    case code_start: {
      const auto seconds = time_seconds(value);
      if (!seconds) {
        return wrong("a time of 0 or more, in seconds or m:ss.t");
      }
      play.start_seconds = *seconds;
      break;
    }
    case code_length: {
      const auto seconds = time_seconds(value);
      // A start of 0 is accepted above, but a length of 0 would leave nothing to play or write.
      if (!seconds || *seconds <= 0) {
        return wrong("a time greater than 0, in seconds or m:ss.t");
      }
      play.length_seconds = *seconds;
      break;
    }
    case code_device:
      if (value.empty()) {
        return wrong("a device name (vplay --list-devices shows them)");
      }
      play.device = value;
      break;
    case code_list_devices: line.list_devices = true; break;
    case code_info: line.info = true; break;
    case code_json: line.json = true; break;
    case code_shuffle: line.shuffle = true; break;
    case code_quiet: play.quiet = true; break;
    case code_help: line.help = true; break;
    case code_version: line.version = true; break;
    // Every code in long_options has a case above. A new option without one would end up here and
    // be accepted without effect.
    default: break;
  }
  return {};
}

// The combinations that make no sense; `given` holds the codes of the options given.
std::expected<void, std::string> check_combination(const Invocation& line,
                                                   const std::vector<int>& given,
                                                   bool output_from_environment) {
  // Asks what was typed, not what `line` holds: an output taken from VPLAY_OUTPUT is not in
  // `given`, and a field cannot show whether its default was typed.
  const auto has = [&](int code) {
    return std::find(given.begin(), given.end(), code) != given.end();
  };
  // This branch returns before the later checks, so listing devices needs no sound file name.
  if (line.list_devices) {
    if (!line.names.empty()) {
      return std::unexpected("--list-devices takes no sound file names");
    }
    for (const int other : {code_output, code_info}) {
      if (has(other)) {
        return std::unexpected("--list-devices cannot be combined with " + option_name(other));
      }
    }
    // --info has been refused just above, so --json has nothing to go with here.
    if (line.json) {
      return std::unexpected("--json goes with --info");
    }
    return {};
  }
  if (line.info) {
    // The first match in this list is reported, not the first one typed: --info --rate 8000 -t wav
    // complains about --type. --json and --quiet are left out because they may go with --info.
    for (const int other :
         {code_output, code_type, code_bits, code_rate, code_loops, code_volume, code_start,
          code_length, code_device, code_keep_loops, code_jobs, code_force, code_shuffle}) {
      if (has(other)) {
        return std::unexpected(
            "--info describes files without playing them; it cannot be "
            "combined with " +
            option_name(other));
      }
    }
  } else if (line.json) {
    return std::unexpected("--json goes with --info");
  }
  // Tests the output path rather than has(code_output), so that an output from VPLAY_OUTPUT
  // satisfies these options as well. --rate and --loops are not listed since they also apply to
  // playing.
  if (!line.play.output_path) {
    for (const int other : {code_type, code_bits, code_keep_loops, code_force}) {
      if (has(other)) {
        return std::unexpected(option_name(other) + " goes with --output");
      }
    }
  }
  if (!line.folder_output && has(code_jobs)) {
    return std::unexpected("--jobs goes with an output folder (-o DIR/)");
  }
  if (line.names.empty()) {
    return std::unexpected("no sound file named");
  }
  // A folder takes any number of names, so this branch returns before the limit of one name and
  // before the need for --type.
  if (line.folder_output) {
    if (std::count(line.names.begin(), line.names.end(), standard_stream_name) > 0) {
      return std::unexpected(
          "an output folder takes sound files, not standard input (-); write it with -o FILE");
    }
    return {};
  }
  // The message names the variable or the option, whichever set the output, so that the user knows
  // what to change.
  if (line.play.output_path && line.names.size() > 1) {
    return std::unexpected(std::string(output_from_environment ? "VPLAY_OUTPUT" : "--output") +
                           " writes one sound file; name one");
  }
  if (std::count(line.names.begin(), line.names.end(), standard_stream_name) > 1) {
    return std::unexpected("standard input (-) can be read only once");
  }
  // "-" has no extension to tell the format. An unset output path compares unequal to it, so plain
  // playing passes.
  if (line.play.output_path == standard_stream_name && !line.play.output_type) {
    return std::unexpected(std::string(output_from_environment ? "VPLAY_OUTPUT=-" : "--output -") +
                           " needs --type to name the format, such as -t wav");
  }
  return {};
}

}  // namespace

std::string usage_text(std::span<const std::string> sound_types) {
  // The formats in lines of at most 78 columns, indented by two.
  std::string formats = "  ";
  // `column` counts the characters on the current line; 2 means that only the indent is there, so
  // the next name needs no space before it.
  std::size_t column = 2;
  for (const std::string& type : sound_types) {
    // The 1 is the space before the name. At column 74 "wav" ends at 78 and stays, while "flac"
    // would end at 79 and starts a new line. A name too long for any line still gets one of its
    // own.
    if (column > 2 && column + 1 + type.size() > 78) {
      formats += "\n  ";
      column = 2;
    }
    formats += (column > 2 ? " " : "") + type;
    column += (column > 2 ? 1 : 0) + type.size();
  }
  return "Usage: vplay [OPTION]... NAME...\n"
         "  or:  vplay -o DIR/ [-t TYPE] [OPTION]... NAME...\n"
         "Play VOC sound files one after the other, or write one to a sound file,\n"
         "or convert many into a folder (DIR/NAME.TYPE, wav by default).\n"
         "A NAME without extension finds NAME.VOC, in any case, or the file whose\n"
         "8.3 alias it is; - reads a VOC stream from standard input. Any other sound\n"
         "file that libsndfile reads (WAV, FLAC, AIFF, Ogg...) plays as well: a\n"
         "file's content, not its name, tells what it is.\n"
         "\n"
         "  -o, --output FILE   write the sound to FILE instead of playing it; - is\n"
         "                      standard output; a folder (DIR/) takes every NAME\n"
         "  -j, --jobs N        with -o DIR/: convert N files at once (default: one\n"
         "                      for each core)\n"
         "      --force         with -o DIR/: replace files that are there already\n"
         "  -t, --type TYPE     the format of FILE, such as wav or flac, where its\n"
         "                      extension does not say\n"
         "      --bits N        the sample width of FILE: 8, 16, 24 or 32\n"
         "      --rate HZ       output rate, 1000 to 384000, for playing and writing\n"
         "                      (default when writing: the highest rate in the file;\n"
         "                      when playing: the device's preferred rate, else the\n"
         "                      standard rate nearest to the file's)\n"
         "      --volume V      a factor (0.5) or a gain in dB (-6dB)\n"
         "      --start TIME    start at TIME, in seconds or m:ss.t\n"
         "      --length TIME   play or write TIME of the sound\n"
         "      --loops N       play an endless repeat N times (default when\n"
         "                      writing a file: 1; when playing: until interrupted)\n"
         "      --keep-loops    write each repeat of a run of sound once, with a\n"
         "                      sampler loop over it (WAV; AIFF: one), not unrolled\n"
         "      --device NAME   play on this audio device\n"
         "      --shuffle       play the files in a random order, each once\n"
         "      --list-devices  list the audio devices\n"
         "      --info          describe the file's header and blocks\n"
         "      --json          with --info: one JSON object a line, for each file\n"
         "  -q, --quiet         show no progress line and no final line\n"
         "  -h, --help          show this help\n"
         "      --version       show the version\n"
         "\n"
         "Sound file formats, by extension or TYPE:\n" +
         formats +
         "\n"
         "\n"
         "Markers and texts become cue points of a WAV or AIFF file; the first text\n"
         "is the comment of a WAV, AIFF, CAF, FLAC, Ogg or MP3 file.\n"
         "\n"
         "Examples:\n"
         "  vplay -o boom.wav --keep-loops boom.voc\n"
         "  vplay -o flac/ -t flac *.voc\n"
         "\n"
         "Keys while a file plays, where standard input is a terminal:\n"
         "  space, p            pause, and play on\n"
         "  right, left         5 s on, 5 s back\n"
         "  up, down            60 s on, 60 s back\n"
         "  9, 0 or -, +        volume down, up by 1 dB\n"
         "  m                   mute, and sound again\n"
         "  n, Enter            the next file\n"
         "  q                   end here; the files after are not played\n"
         "\n"
         "Exit status: 0 played, 1 a file could not be played, 2 bad usage,\n"
         "128 + N ended by signal N (129 hang-up, 130 Ctrl-C, 143 terminated).\n";
}

std::expected<Invocation, std::string> parse_invocation(std::span<const std::string> args,
                                                        std::string_view vplay_output,
                                                        FolderTest is_folder) {
  // getopt_long wants writable C strings and may reorder them.
  std::vector<std::string> strings{"vplay"};
  // All strings must be in place before their addresses are taken below: a later insertion could
  // move them and leave argv dangling.
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(strings.size());

  Invocation line;
  std::vector<int> given;
  // getopt_long keeps its scan in process-wide variables, so two parses must not run at the same
  // time.
  optind = 0;  // a fresh scan, as for the first call
  // Keeps getopt_long from printing its own messages; the errors are worded here and returned.
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv.data(), short_options, long_options, nullptr);
    if (code == -1) {
      break;
    }
    if (code == '?') {
      // For a long option optind has already moved past the refused element, so the one before it
      // is the element to show. For a short option the letter in optopt is enough.
      return std::unexpected(refusal(argv[static_cast<std::size_t>(optind - 1)], optopt));
    }
    if (code == ':') {
      return std::unexpected(option_name(optopt) + " needs a value");
    }
    // Codes are kept in the order typed, repeats included, for check_combination().
    given.push_back(code);
    // optarg is null for an option without a value, and a string_view must not be built from a
    // null pointer.
    if (auto taken = take_value(line, code, optarg != nullptr ? optarg : ""); !taken) {
      return std::unexpected(taken.error());
    }
  }
  // getopt_long has by now moved the names behind the options, so they run from optind to the end;
  // the - 1 leaves out the closing null pointer.
  line.names.assign(argv.begin() + optind, argv.end() - 1);
  // Returning before the combination checks lets vplay --help work without a file name. A bad
  // option anywhere on the line has still been refused by the loop.
  if (line.help || line.version) {
    return line;
  }
  const bool output_from_environment =
      !vplay_output.empty() && !line.play.output_path && !line.info && !line.list_devices;
  if (output_from_environment) {
    line.play.output_path = vplay_output;
  }
  // Standard output is never taken for a folder. A name such as "out/" counts as one at once,
  // without calling is_folder.
  if (const auto& output = line.play.output_path; output && *output != standard_stream_name) {
    line.folder_output = output->ends_with('/') || (is_folder != nullptr && is_folder(*output));
  }
  // Comes last because it reads the output path and folder_output, which are settled only just
  // above.
  if (auto checked = check_combination(line, given, output_from_environment); !checked) {
    return std::unexpected(checked.error());
  }
  return line;
}

}  // namespace huskal::player
