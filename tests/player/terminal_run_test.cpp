// Runs of the built vplay on a pseudo-terminal: the live line, fitted to the
// terminal's width and redrawn in place on a clock, and the final line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

// Real-time pacing on SDL's disk driver, into a file of the test's own.
std::vector<std::string> paced_audio(const TempDir& audio) {
  return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"};
}

// `seconds` of 8-bit sound at 10 000 Hz.
Bytes sound(double seconds) {
  return VocWriter()
      .sound_data(156, Codec::pcm_u8, Bytes(static_cast<std::size_t>(seconds * 10000), 0x90))
      .terminator()
      .bytes();
}

// One drawing of the line as the terminal shows it: the text between two
// carriage returns or line ends, with the erase-to-end-of-line taken out.
struct Drawing {
  double seconds = 0;  // when it arrived
  std::string text;
};

std::vector<Drawing> drawings(const RunResult& run) {
  std::vector<Drawing> found;
  std::string text;
  for (const TerminalPiece& piece : run.pieces) {
    for (const char c : piece.bytes) {
      if (c == '\r' || c == '\n') {
        if (!text.empty()) {
          found.push_back({piece.seconds, text});
        }
        text.clear();
      } else {
        text += c;
      }
    }
  }
  for (Drawing& d : found) {
    for (std::size_t at; (at = d.text.find("\x1b[K")) != std::string::npos;) {
      d.text.erase(at, 3);
    }
  }
  return found;
}

// The elapsed time a drawing shows ("1:02.3 / ..."), in tenths; -1 for none.
long elapsed_tenths(const std::string& text) {
  unsigned minutes = 0;
  unsigned seconds = 0;
  unsigned tenths = 0;
  const std::size_t slash = text.find(" / ");
  if (slash == std::string::npos) {
    return -1;
  }
  const std::size_t start = text.rfind(' ', slash - 1);
  const std::string clock = text.substr(start == std::string::npos ? 0 : start + 1);
  if (std::sscanf(clock.c_str(), "%u:%u.%u", &minutes, &seconds, &tenths) != 3) {
    return -1;
  }
  return (minutes * 60L + seconds) * 10 + tenths;
}

class LiveLine : public ::testing::TestWithParam<unsigned short> {};

TEST_P(LiveLine, FitsTheWidthOnOneRowAndFollowsTheClock) {
  const unsigned short columns = GetParam();
  TempDir dir;
  TempDir audio;
  write_file(dir / "boom.voc", sound(3));
  const RunResult run = huskal::testing::run({.argv = {VPLAY_PATH, "boom"},
                                              .env = test_environment(paced_audio(audio)),
                                              .cwd = dir.path(),
                                              .terminal = Terminal{.columns = columns}});
  ASSERT_EQ(run.exit_code, 0) << run.out;

  // One row only: the single line end is the final line's.
  const std::string& out = run.out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(out.ends_with("\r\n")) << out;

  const std::vector<Drawing> all = drawings(run);
  ASSERT_FALSE(all.empty());
  std::set<long> clock;
  long last = -1;
  for (const Drawing& d : all) {
    EXPECT_LT(d.text.size(), columns) << d.text;
    const long tenths = elapsed_tenths(d.text);
    if (tenths >= 0) {
      EXPECT_GE(tenths, last) << d.text;
      last = tenths;
      clock.insert(tenths);
    }
  }
  // Redrawn about ten times a second: over three seconds, the clock shows
  // at least one time in every 0.2 s.
  EXPECT_GE(clock.size(), 15u) << out;
  EXPECT_EQ(all.back().text.rfind("boom.voc  0:03.0", 0), 0u) << all.back().text;
}

INSTANTIATE_TEST_SUITE_P(Widths, LiveLine, ::testing::Values(20, 40, 80),
                         ::testing::PrintToStringParamName());

// The rows a terminal `columns` wide shows once it has received `bytes`,
// blank ones left out: characters, carriage returns, line ends and the
// erasure to the end of the row, and the wrap to a new row when a character
// comes after the last column has been written.
std::vector<std::string> shown_rows(const std::string& bytes, std::size_t columns) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  bool wrap_due = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      column = 0;
      wrap_due = false;
      if (c == '\n') {
        rows.emplace_back();
      }
    } else if (c == '\x1b') {
      std::size_t end = i + 2;
      while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) {
        ++end;
      }
      if (end < bytes.size() && bytes[end] == 'K' && rows.back().size() > column) {
        rows.back().resize(column);
      }
      i = end;
    } else {
      if (wrap_due) {
        rows.emplace_back();
        column = 0;
        wrap_due = false;
      }
      std::string& row = rows.back();
      row.resize(std::max(row.size(), column + 1), ' ');
      row[column] = c;
      if (++column == columns) {
        column = columns - 1;
        wrap_due = true;
      }
    }
  }
  std::erase_if(
      rows, [](const std::string& row) { return row.find_first_not_of(' ') == std::string::npos; });
  return rows;
}

// The terminal echoes a Ctrl-C after the live line ("^C"); at any width that
// must not push a row out from under the final line.
TEST(LiveLineInterrupted, LeavesOnlyTheFinalLineAtAnyWidth) {
  for (const int width : {12, 20, 33, 80}) {
    SCOPED_TRACE(width);
    const auto columns = static_cast<unsigned short>(width);
    TempDir dir;
    TempDir audio;
    write_file(dir / "boom.voc", sound(3));
    const RunResult run = huskal::testing::run(
        {.argv = {VPLAY_PATH, "boom"},
         .env = test_environment(paced_audio(audio)),
         .cwd = dir.path(),
         .terminal = Terminal{.columns = columns, .typed = "\x03", .type_after_ms = 1000}});
    EXPECT_EQ(run.exit_code, 130) << run.out;
    const std::vector<std::string> rows = shown_rows(run.out, columns);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_NE(rows[0].find(" / "), std::string::npos) << rows[0];
  }
}

// A stream's length is not known while it plays: the line shows the time
// heard and "?", and the final line the length that played. Its text
// blocks are shown as a file's are.
TEST(StreamLine, ShowsTheTimeHeardAndAQuestionMarkForTheTotal) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "boom.voc", VocWriter()
                                   .sound_data(156, Codec::pcm_u8, Bytes(5000, 0x90))
                                   .text("Halfway")
                                   .sound_data(156, Codec::pcm_u8, Bytes(5000, 0x90))
                                   .terminator()
                                   .bytes());
  const RunResult run = huskal::testing::run(
      {.argv = {"/bin/bash", "-c", std::string("cat boom.voc | ") + VPLAY_PATH + " -"},
       .env = test_environment(paced_audio(audio)),
       .cwd = dir.path(),
       .terminal = Terminal{.columns = 80}});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Drawing> all = drawings(run);
  ASSERT_FALSE(all.empty());
  std::size_t live = 0;
  for (const Drawing& d : all) {
    if (elapsed_tenths(d.text) >= 0) {
      ++live;
      EXPECT_EQ(d.text.rfind("standard input  0:0", 0), 0u) << d.text;
      EXPECT_NE(d.text.find(" / ?  8-bit PCM 10000 Hz mono"), std::string::npos) << d.text;
    }
  }
  EXPECT_GT(live, 3u) << run.out;
  EXPECT_EQ(
      std::count_if(all.begin(), all.end(), [](const Drawing& d) { return d.text == "Halfway"; }),
      1)
      << run.out;
  EXPECT_EQ(all.back().text, "standard input  0:01.0  8-bit PCM 10000 Hz mono");
}

TEST(LiveLineResize, IsRefittedWhenTheTerminalNarrows) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "boom.voc", sound(3));
  const RunResult run = huskal::testing::run(
      {.argv = {VPLAY_PATH, "boom"},
       .env = test_environment(paced_audio(audio)),
       .cwd = dir.path(),
       .terminal = Terminal{.columns = 80, .resize_columns = 30, .resize_after_ms = 1000}});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Drawing> all = drawings(run);
  std::size_t wide_before = 0;
  std::size_t narrow_after = 0;
  for (const Drawing& d : all) {
    if (d.seconds < 1.0) {
      wide_before += d.text.size() >= 30;
    } else if (d.seconds > 1.5) {
      EXPECT_LT(d.text.size(), 30u) << d.text;
      narrow_after += elapsed_tenths(d.text) >= 0;
    }
  }
  EXPECT_GT(wide_before, 0u) << run.out;
  EXPECT_GT(narrow_after, 0u) << run.out;
}

TEST(TextBlock, IsShownWhenItsPlaceIsHeard) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "story.voc", VocWriter()
                                    .sound_data(156, Codec::pcm_u8, Bytes(10000, 0x90))
                                    .text("Hello\x1b[2J")
                                    .sound_data(156, Codec::pcm_u8, Bytes(5000, 0x90))
                                    .terminator()
                                    .bytes());
  const RunResult run = huskal::testing::run({.argv = {VPLAY_PATH, "story"},
                                              .env = test_environment(paced_audio(audio)),
                                              .cwd = dir.path(),
                                              .terminal = Terminal{.columns = 80}});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::vector<Drawing> all = drawings(run);
  const auto text =
      std::find_if(all.begin(), all.end(), [](const Drawing& d) { return d.text == "Hello^[[2J"; });
  ASSERT_NE(text, all.end()) << run.out;
  // One second of sound comes first; the bound leaves room for a slow machine.
  EXPECT_GT(text->seconds - all.front().seconds, 0.6) << run.out;
}

// What is left on standard error (a terminal or not) once a file has played.
TEST(FinalLine, NamesTheFileItsLengthAndFormat) {
  const std::string file_line = "boom.voc  0:00.3  8-bit PCM 10000 Hz mono";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool on_terminal;
    std::string shown;  // everything standard error holds
  };
  const Case cases[] = {
      {"not a terminal", {"boom"}, {}, false, file_line + "\n"},
      {"not a terminal, two files",
       {"boom", "boom"},
       {},
       false,
       file_line + "\n" + file_line + "\n"},
      {"an export", {"-o", "out.wav", "boom"}, {}, false, file_line + "\n"},
      {"-q", {"-q", "boom"}, {}, false, ""},
      {"-q on a terminal", {"-q", "boom"}, {}, true, ""},
      {"a dumb terminal", {"boom"}, {"TERM=dumb"}, true, file_line + "\r\n"},
      {"a control byte in the name",
       {"b\x1bom.voc"},
       {},
       false,
       "b^[om.voc  0:00.3  8-bit PCM 10000 Hz mono\n"},
      {"a UTF-8 name, C locale",
       {"b\xc3\xb6om.voc"},
       {},
       false,
       "b\\xC3\\xB6om.voc  0:00.3  8-bit PCM 10000 Hz mono\n"},
      {"a UTF-8 name, UTF-8 locale",
       {"b\xc3\xb6om.voc"},
       {"LC_ALL=C.UTF-8"},
       false,
       "b\xc3\xb6om.voc  0:00.3  8-bit PCM 10000 Hz mono\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir audio;
    for (const char* name : {"boom.voc", "b\x1bom.voc", "b\xc3\xb6om.voc"}) {
      write_file(dir / name, sound(0.3));
    }
    std::vector<std::string> argv{VPLAY_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw",
                                 "SDL_DISKAUDIODELAY=0"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const RunResult run = huskal::testing::run(
        {.argv = argv,
         .env = test_environment(env),
         .cwd = dir.path(),
         .capture = RunOptions::Capture::files,
         .terminal = c.on_terminal ? std::optional(Terminal{}) : std::nullopt});
    EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
    EXPECT_EQ(c.on_terminal ? run.out : run.err, c.shown);
  }
}

}  // namespace
