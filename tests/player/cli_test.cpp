// vplay's command line: GNU-form options, their values and the combinations refused.
#include "player/cli.hpp"
#include "player/batch.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/option_values.hpp"

namespace {

using huskal::player::Invocation;
using huskal::player::parse_invocation;
using huskal::player::usage_text;

// Checks the command line from its smallest parts upwards, without starting vplay. Tables of
// accepted and refused texts go through time_seconds and volume_factor; then whole argument lists
// go through parse_invocation, by way of parsed where success is expected and directly where the
// error text matters. Refusals are compared word for word, so changing a message means changing it
// here too. The remaining tests hold the usage text against the manual and check how
// batch_output_name forms output names.
TEST(OptionValues, TimesInSecondsOrOnAClock) {
  struct Case {
    const char* text;
    // Empty when the text must be refused. Accepted clock times add up their parts: 1:02:03.5 is
    // 3600 + 120 + 3.5 = 3723.5. A part after a colon needs two digits and stays below 60, while
    // the leading part may be larger, as in 125:00.
    std::optional<double> seconds;
  };
  // clang-format off
  const Case cases[] = {
      // Accepted.
      {"90", 90},
      {"1.5", 1.5},
      {".5", 0.5},
      {"0", 0},
      {"1:30", 90},
      {"1:05.5", 65.5},
      {"0:00.1", 0.1},
      {"125:00", 7500},
      {"1:02:03.5", 3723.5},
      // Refused.
      {"", {}},
      {":", {}},
      {"1:", {}},
      {":30", {}},
      {"1:60", {}},
      {"1:5", {}},
      {"1:02:3", {}},
      {"1:2:03", {}},
      {"1::30", {}},
      {"1.2.3", {}},
      {"-1", {}},
      {"+1", {}},
      {"1e2", {}},
      {"inf", {}},
      {"nan", {}},
      {"1:05.5.5", {}},
      {" 1", {}},
      {"0x10", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = huskal::player::time_seconds(c.text);
    // Compared before the value is read, so got and c.seconds are both set inside the if. A
    // mismatch ends the whole test, and the cases after it do not run.
    ASSERT_EQ(got.has_value(), c.seconds.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.seconds);
    }
  }
}

TEST(OptionValues, VolumesAsFactorsOrDecibels) {
  struct Case {
    const char* text;
    // Empty when the text must be refused. A sign is taken only with decibels: +20dB is 10^(20/20)
    // = 10, but +2 is refused. 10000dB would be 10^500, which is beyond the range of a double.
    std::optional<double> factor;
  };
  // The decibel factors are 10^(dB/20), worked out by hand.
  // clang-format off
  const Case cases[] = {
      // Accepted.
      {"1", 1},
      {"0", 0},
      {"0.5", 0.5},
      {"2", 2},
      {"0dB", 1},
      {"-20dB", 0.1},
      {"+20dB", 10},
      {"-6dB", 0.501187233627},
      {"-20 dB", 0.1},
      {"20db", 10},
      {"20DB", 10},
      // Refused.
      {"", {}},
      {"-0.5", {}},
      {"+2", {}},
      {"dB", {}},
      {"x", {}},
      {"1e2", {}},
      {"--6dB", {}},
      {"6 d B", {}},
      {"inf", {}},
      {"10000dB", {}},
      {"0.5x", {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = huskal::player::volume_factor(c.text);
    ASSERT_EQ(got.has_value(), c.factor.has_value());
    if (got) {
      // The hand-made factor for -6dB has only twelve decimals, so an exact comparison would fail.
      EXPECT_NEAR(*got, *c.factor, 1e-9);
    }
  }
}

// Parses a line that is expected to be accepted. An empty vplay_output stands for no VPLAY_OUTPUT.
Invocation parsed(const std::vector<std::string>& args, std::string_view vplay_output = {}) {
  auto line = parse_invocation(args, vplay_output);
  // ASSERT_TRUE cannot be used in a function that returns a value. The error is read only when the
  // check fails, which is also the only time there is one.
  EXPECT_TRUE(line.has_value()) << line.error();
  // After a failure a default Invocation lets the caller's checks go on and fail in their turn.
  return line.value_or(Invocation{});
}

TEST(CommandLine, AcceptsTheGnuForms) {
  {
    SCOPED_TRACE("--opt=value, bundled short options and an abbreviation");
    // --ra is enough because only --rate begins that way; the refusals below include --l, which
    // fits three options.
    const Invocation line = parsed({"--output=out.wav", "--ra=8000", "in"});
    EXPECT_EQ(line.play.output_path, "out.wav");
    EXPECT_EQ(line.play.rate_hz, 8000);
    EXPECT_EQ(line.names, std::vector<std::string>{"in"});
    // In a bundle, an option with a value takes the rest of the word, or the next argument when
    // nothing is left: -qo out.wav and -qoout.flac both work.
    const Invocation bundled = parsed({"-qo", "out.wav", "in"});
    EXPECT_TRUE(bundled.play.quiet);
    EXPECT_EQ(bundled.play.output_path, "out.wav");
    EXPECT_EQ(parsed({"-qoout.flac", "in"}).play.output_path, "out.flac");
  }
  {
    SCOPED_TRACE("options after names, and -- before names that look like options");
    // -q is still an option after a name, but behind -- even -Q.VOC is a name, and the -- itself
    // is not kept.
    const Invocation line = parsed({"in", "-q", "--", "-Q.VOC", "--.VOC"});
    EXPECT_TRUE(line.play.quiet);
    EXPECT_EQ(line.names, (std::vector<std::string>{"in", "-Q.VOC", "--.VOC"}));
  }
  {
    SCOPED_TRACE("every value of the new options");
    // Values may begin with a dash, as -6dB and the lone - do. The format name is stored in lower
    // case, and - can be the output and the input of one line.
    const Invocation line =
        parsed({"-o", "-", "-t", "WAV", "--bits", "24", "--volume", "-6dB", "--start", "1:05.5",
                "--length=2", "--loops", "3", "--device", "hw", "-"});
    EXPECT_EQ(line.play.output_path, "-");
    EXPECT_EQ(line.play.output_type, "wav");
    EXPECT_EQ(line.play.bits, 24);
    EXPECT_NEAR(line.play.volume, 0.501187, 1e-6);
    EXPECT_DOUBLE_EQ(line.play.start_seconds, 65.5);
    EXPECT_EQ(line.play.length_seconds, 2.0);
    EXPECT_EQ(line.play.loops, 3u);
    EXPECT_EQ(line.play.device, "hw");
    EXPECT_EQ(line.names, std::vector<std::string>{"-"});
  }
  {
    SCOPED_TRACE("a folder: by its closing /, or one that is there");
    const Invocation batch = parsed({"-o", "out/", "-j4", "--force", "--keep-loops", "a", "b"});
    EXPECT_TRUE(batch.folder_output);
    EXPECT_EQ(batch.jobs, 4u);
    EXPECT_TRUE(batch.force && batch.play.keep_loops);
    EXPECT_EQ(batch.names, (std::vector<std::string>{"a", "b"}));
    // The same arguments are parsed twice. When the callback says that out is a folder, two inputs
    // are fine; without a callback, out is a single file and two inputs are refused.
    const std::vector<std::string> there{"-o", "out", "a", "b"};
    const auto folder = parse_invocation(there, {}, [](const std::string&) { return true; });
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->folder_output);
    EXPECT_FALSE(parse_invocation(there).has_value());
  }
  {
    SCOPED_TRACE("--info --json, --list-devices, --help");
    const Invocation info = parsed({"--info", "--json", "a", "b"});
    EXPECT_TRUE(info.info && info.json);
    EXPECT_TRUE(parsed({"--list-devices"}).list_devices);
    // --help wins over a combination that is otherwise refused, here --info with --output.
    EXPECT_TRUE(parsed({"--help", "--info", "-o", "x.wav"}).help);
    EXPECT_TRUE(parsed({"--vers"}).version);
  }
}

// The variable steps in only where a sound is to be written: an explicit -o beats it, and --info
// and --list-devices ignore it instead of refusing it as they would an option.
TEST(CommandLine, VplayOutputIsTheOutputWhenNoneIsAsked) {
  EXPECT_EQ(parsed({"in"}, "demo.wav").play.output_path, "demo.wav");
  EXPECT_EQ(parsed({"-o", "x.wav", "in"}, "demo.wav").play.output_path, "x.wav");
  EXPECT_FALSE(parsed({"--info", "in"}, "demo.wav").play.output_path);
  EXPECT_FALSE(parsed({"--list-devices"}, "demo.wav").play.output_path);
  // --bits needs an output, and the variable counts as one; the same line without it is among the
  // refusals below.
  EXPECT_EQ(parsed({"--bits", "8", "in"}, "demo.wav").play.bits, 8);
  // The message must name VPLAY_OUTPUT, since the user typed no --output that it could refer to.
  EXPECT_EQ(parse_invocation(std::vector<std::string>{"a", "b"}, "demo.wav").error(),
            "VPLAY_OUTPUT writes one sound file; name one");
  EXPECT_EQ(parse_invocation(std::vector<std::string>{"in"}, "-").error(),
            "VPLAY_OUTPUT=- needs --type to name the format, such as -t wav");
}

// Words one blank apart, lower case: how a text reads whatever its line breaks.
std::string words_of(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  // Reading with >> splits at any run of blanks and line breaks, so text wrapped at different
  // columns compares equal.
  for (std::string word; in >> word;) {
    out += (out.empty() ? "" : " ") + word;
  }
  for (char& c : out) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The manual's running text: request lines left out, "\\-" as "-".
std::string manual_text() {
  // If the manual cannot be opened the text stays empty, and the search in the usage test fails.
  std::ifstream in(VPLAY_MANUAL_PATH);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".")) {
      continue;
    }
    // Each replacement removes one backslash, so the loop comes to an end.
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) {
      line.replace(at, 2, "-");
    }
    // The line break keeps the last word of one line apart from the first word of the next.
    text += line + "\n";
  }
  return words_of(text);
}

// The words inside the "(default ...)" of --rate must appear as one run in the manual, whatever
// the line breaks and capitals of either text.
TEST(Usage, TheRateDefaultIsTheManualsText) {
  const std::string usage = usage_text({});
  const std::size_t rate = usage.find("--rate HZ");
  ASSERT_NE(rate, std::string::npos);
  // Searching from the --rate entry onwards skips the defaults of options listed before it.
  const std::size_t open = usage.find("(default", rate);
  const std::size_t close = usage.find(')', open);
  // Covers both searches: if "(default" is not found, open is npos and the search for ")" from
  // there finds nothing either.
  ASSERT_NE(close, std::string::npos);
  // Leaves out both parentheses: for "(default x)" open is 0 and close is 10, so the 9 characters
  // of "default x" remain. The first ")" ends the text, so the default itself can hold no
  // parentheses.
  const std::string default_text = words_of(usage.substr(open + 1, close - open - 1));
  // Makes sure that the right text was cut out before it is looked up in the manual.
  EXPECT_NE(default_text.find("playing"), std::string::npos) << default_text;
  EXPECT_NE(manual_text().find(default_text), std::string::npos) << default_text;
}

TEST(CommandLine, RefusesBadValuesAndCombinationsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // The shared beginnings of messages; a case adds the refused value in quotes, so an empty value
  // shows as ''.
  const std::string rate = "--rate needs a whole number of hertz from 1000 to 384000, not ";
  // 4294967295 is 2^32 - 1, the largest 32-bit count; the table tries 0 and 4294967296, one step
  // outside either end.
  const std::string loops = "--loops needs a whole number from 1 to 4294967295, not ";
  const std::string bits = "--bits needs 8, 16, 24 or 32, not ";
  const std::string volume =
      "--volume needs a factor of 0 or more (such as 0.5) or a gain in dB (such as -6dB), not ";
  const std::string start = "--start needs a time of 0 or more, in seconds or m:ss.t, not ";
  const std::string length = "--length needs a time greater than 0, in seconds or m:ss.t, not ";
  // Where several things could be said, the table fixes which one is: --list-devices with --json
  // is told that --json goes with --info. --rate -8000 is refused as a bad value and not as an
  // unknown option, and the rate of twenty nines, too large even for 64 bits, must not wrap round
  // into the range.
  const Case cases[] = {
      {{}, "no sound file named"},
      {{"-q"}, "no sound file named"},
      {{"--bogus", "x"}, "unknown option '--bogus'"},
      {{"--bogus=1", "x"}, "unknown option '--bogus'"},
      {{"-x", "in"}, "unknown option '-x'"},
      {{"-qx", "in"}, "unknown option '-x'"},
      {{"--l", "in"}, "option '--l' is ambiguous: it could be --loops, --length, --list-devices"},
      {{"--info=yes", "in"}, "--info takes no value"},
      {{"--quiet=1", "in"}, "--quiet takes no value"},
      {{"in", "-o"}, "--output needs a value"},
      {{"in", "--rate"}, "--rate needs a value"},
      {{"-o", "", "in"}, "--output needs a file name, not ''"},
      {{"--rate", "999", "in"}, rate + "'999'"},
      {{"--rate", "384001", "in"}, rate + "'384001'"},
      {{"--rate=", "in"}, rate + "''"},
      {{"--rate", "8k", "in"}, rate + "'8k'"},
      {{"--rate", "-8000", "in"}, rate + "'-8000'"},
      {{"--rate", "+8000", "in"}, rate + "'+8000'"},
      {{"--rate", "99999999999999999999", "in"}, rate + "'99999999999999999999'"},
      {{"--loops", "0", "in"}, loops + "'0'"},
      {{"--loops", "4294967296", "in"}, loops + "'4294967296'"},
      {{"--loops", "x", "in"}, loops + "'x'"},
      {{"--bits", "12", "-o", "x.wav", "in"}, bits + "'12'"},
      {{"--bits", "64", "-o", "x.wav", "in"}, bits + "'64'"},
      {{"--bits", "", "-o", "x.wav", "in"}, bits + "''"},
      {{"--volume", "-1", "in"}, volume + "'-1'"},
      {{"--volume", "", "in"}, volume + "''"},
      {{"--volume", "loud", "in"}, volume + "'loud'"},
      {{"--start", "-1", "in"}, start + "'-1'"},
      {{"--start", "1:60", "in"}, start + "'1:60'"},
      {{"--start", "", "in"}, start + "''"},
      {{"--length", "0", "in"}, length + "'0'"},
      {{"--length", "0:00.0", "in"}, length + "'0:00.0'"},
      {{"--length", "x", "in"}, length + "'x'"},
      {{"-t", "", "-o", "-", "in"}, "--type needs a format name such as wav or flac, not ''"},
      {{"-t", ".wav", "-o", "-", "in"},
       "--type needs a format name such as wav or flac, not '.wav'"},
      {{"--device=", "in"},
       "--device needs a device name (vplay --list-devices shows them), not ''"},
      {{"--info", "-o", "x.wav", "in"},
       "--info describes files without playing them; it cannot be combined with --output"},
      {{"--info", "--rate", "8000", "in"},
       "--info describes files without playing them; it cannot be combined with --rate"},
      {{"--json", "in"}, "--json goes with --info"},
      {{"--info", "--shuffle", "a", "b"},
       "--info describes files without playing them; it cannot be combined with --shuffle"},
      {{"--list-devices", "in"}, "--list-devices takes no sound file names"},
      {{"--list-devices", "--info"}, "--list-devices cannot be combined with --info"},
      {{"--list-devices", "--json"}, "--json goes with --info"},
      {{"--bits", "8", "in"}, "--bits goes with --output"},
      {{"-t", "wav", "in"}, "--type goes with --output"},
      {{"--keep-loops", "in"}, "--keep-loops goes with --output"},
      {{"-o", "x.wav", "a", "b"}, "--output writes one sound file; name one"},
      {{"-j", "2", "in"}, "--jobs goes with an output folder (-o DIR/)"},
      {{"-o", "out/", "-j", "0", "in"},
       "--jobs needs a whole number of conversions at once, from 1 to 256, not '0'"},
      {{"-o", "out/", "a", "-"},
       "an output folder takes sound files, not standard input (-); write it with -o FILE"},
      {{"--force", "in"}, "--force goes with --output"},
      {{"-", "-"}, "standard input (-) can be read only once"},
      {{"-o", "-", "in"}, "--output - needs --type to name the format, such as -t wav"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      // Brackets make empty arguments visible in the trace: -o with an empty name shows as [-o] []
      // [in].
      shown += "[" + a + "] ";
    }
    SCOPED_TRACE(shown);
    const auto line = parse_invocation(c.args);
    // error() may be read only when there is no value, so an accepted line ends the test here.
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(line.error(), c.reason);
  }
}

}  // namespace

// Directories and the last extension are dropped, then the folder and the new type are added:
// two.dots.voc becomes two.dots.wav. A dot in a directory name or at the very start of a file name
// begins no extension, so dir.d/plain gives plain.wav and .hidden gives .hidden.wav. The folder
// "/" gets no second slash.
TEST(FolderOutput, EachInputIsNamedByItsBaseName) {
  struct Case {
    std::string folder, input, type, output;
  };
  const Case cases[] = {
      {"out", "BOOM.VOC", "wav", "out/BOOM.wav"},
      {"out", "./sounds/boom.voc", "flac", "out/boom.flac"},
      {"a/b", "two.dots.voc", "wav", "a/b/two.dots.wav"},
      {"out", "plain", "wav", "out/plain.wav"},
      {"out", "dir.d/plain", "wav", "out/plain.wav"},
      {"out", ".hidden", "wav", "out/.hidden.wav"},
      {"/", "x.voc", "aiff", "/x.aiff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(huskal::player::batch_output_name(c.folder, c.input, c.type), c.output) << c.input;
  }
}
