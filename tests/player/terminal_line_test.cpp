// The terminal line's pieces: texts made safe and measured, the line fitted
// to a width, the level meter, and the timeline of what is heard.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "player/text/display_text.hpp"
#include "player/text/terminal_line.hpp"
#include "player/timeline.hpp"

namespace {

using namespace huskal::player;

// Sets LC_CTYPE for one test and puts the C locale back afterwards.
class Locale {
 public:
  explicit Locale(const char* name) { ok_ = std::setlocale(LC_CTYPE, name) != nullptr; }
  ~Locale() { std::setlocale(LC_CTYPE, "C"); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(Printable, ControlBytesAndForeignBytesAreShownVisibly) {
  struct Case {
    const char* locale;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"C", "plain text", "plain text"},
      {"C", "Hello\x1b[2J", "Hello^[[2J"},
      {"C", "tab\tand\r\nline", "tab^Iand^M^Jline"},
      {"C", "del\x7f", "del^?"},
      {"C", std::string("nul\0end", 7), "nul^@end"},
      {"C", "caf\xc3\xa9", "caf\\xC3\\xA9"},
      {"C.UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"C.UTF-8", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
      // U+009B is the 8-bit CSI: a control character, though valid UTF-8.
      {"C.UTF-8",
       "a\xc2\x9b"
       "2Jb",
       "a\\xC2\\x9B2Jb"},
      // The controls that turn the text's direction, the first and last of each range.
      {"C.UTF-8", "a\u202A\u202Eb", "a\\xE2\\x80\\xAA\\xE2\\x80\\xAEb"},
      {"C.UTF-8", "a\u2066\u2069b", "a\\xE2\\x81\\xA6\\xE2\\x81\\xA9b"},
      {"C.UTF-8", "a\u202F\u2070b", "a\u202F\u2070b"},
      {"C.UTF-8", "bad\xff", "bad\\xFF"},
      {"C.UTF-8", "cut\xe2\x82", "cut\\xE2\\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.shown);
    Locale locale(c.locale);
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(printable(c.text), c.shown);
  }
}

TEST(DisplayWidth, CountsColumnsNotBytes) {
  Locale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  struct Case {
    std::string text;
    int columns;
  };
  const Case cases[] = {
      {"", 0},
      {"boom.voc", 8},
      {"caf\xc3\xa9", 4},
      {"e\xcc\x81", 1},                 // e and a combining acute accent
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},  // two wide characters
      {"\xe6\x97\xa5\xe6\x9c\xac.voc", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(display_width(c.text), c.columns);
  }
  // A cut never splits a character, nor overruns the columns.
  EXPECT_EQ(cut_to_width("\xe6\x97\xa5\xe6\x9c\xac", 3), "\xe6\x97\xa5");
  EXPECT_EQ(cut_to_width("e\xcc\x81x", 1), "e\xcc\x81");
}

TEST(FitLine, DropsMeterThenFormatThenCutsNameKeepingState) {
  const LineParts parts{"boom.voc", "0:01.2 / 0:03.0 (40%)", "paused", "8-bit PCM 10000 Hz mono",
                        "peak -12 dB"};
  struct Case {
    const char* locale;
    int columns;
    std::string line;
  };
  const Case cases[] = {
      {"C", 80, "boom.voc  0:01.2 / 0:03.0 (40%)  paused  8-bit PCM 10000 Hz mono  peak -12 dB"},
      {"C", 78, "boom.voc  0:01.2 / 0:03.0 (40%)  paused  8-bit PCM 10000 Hz mono  peak -12 dB"},
      {"C", 77, "boom.voc  0:01.2 / 0:03.0 (40%)  paused  8-bit PCM 10000 Hz mono"},
      {"C", 65, "boom.voc  0:01.2 / 0:03.0 (40%)  paused  8-bit PCM 10000 Hz mono"},
      {"C", 64, "boom.voc  0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 40, "boom.voc  0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 39, "boom...  0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 36, "b...  0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 35, "0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 30, "0:01.2 / 0:03.0 (40%)  paused"},
      {"C", 10, "0:01.2 / "},
      {"C", 1, ""},
      {"C", 0, ""},
      {"C.UTF-8", 39, "boom.v\u2026  0:01.2 / 0:03.0 (40%)  paused"},
      {"C.UTF-8", 34, "b\u2026  0:01.2 / 0:03.0 (40%)  paused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.columns));
    Locale locale(c.locale);
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(fit_line(parts, c.columns), c.line);
  }
  // Without a state, the time stands alone as before.
  EXPECT_EQ(fit_line({"boom.voc", "0:01.2 / 0:03.0", "", "8-bit PCM 10000 Hz mono", ""}, 26),
            "boom.voc  0:01.2 / 0:03.0");
}

TEST(TimeText, ShowsTheShareHeardWhereTheLengthIsKnown) {
  struct Case {
    double elapsed;
    const char* total;
    std::optional<double> total_seconds;
    const char* text;
  };
  const Case cases[] = {
      {1.2, "0:03.0", 3.0, "0:01.2 / 0:03.0 (40%)"},
      {2.999, "0:03.0", 3.0, "0:02.9 / 0:03.0 (99%)"},  // 100% only at the end
      {3.0, "0:03.0", 3.0, "0:03.0 / 0:03.0 (100%)"},
      {0, "0:00.0", 0.0, "0:00.0 / 0:00.0"},
      {1, "endless", std::nullopt, "0:01.0 / endless"},
      {1, "?", std::nullopt, "0:01.0 / ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(time_text(c.elapsed, c.total, c.total_seconds), c.text);
  }
}

TEST(FitLine, AWideNameIsCutByItsColumnsAndTheTimeAlwaysShows) {
  Locale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  // Five wide characters: ten columns.
  const std::string name = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe9\x9f\xb3.voc";
  const LineParts parts{name, "0:01.2 / 0:03.0", "", "16-bit PCM 44100 Hz stereo", "peak -24 dB"};
  EXPECT_EQ(fit_line(parts, 26), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\u2026  0:01.2 / 0:03.0");
  for (int columns = 1; columns <= 100; ++columns) {
    SCOPED_TRACE(columns);
    const std::string line = fit_line(parts, columns);
    EXPECT_LT(display_width(line), columns);
    if (columns > 15) {
      EXPECT_TRUE(line.ends_with("0:01.2 / 0:03.0") || line.find("0:01.2 / 0:03.0  ") != line.npos)
          << line;
    }
  }
}

TEST(MeterText, ShowsThePeakInDecibelsAlwaysAsWide) {
  struct Case {
    double peak;
    const char* text;
  };
  const Case cases[] = {
      {0, "peak silent"},   {1e-9, "peak -99 dB"}, {0.001, "peak -60 dB"}, {0.25, "peak -12 dB"},
      {0.5, "peak  -6 dB"}, {1, "peak   0 dB"},    {2, "peak   0 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    EXPECT_EQ(meter_text(c.peak), c.text);
  }
}

TEST(Timeline, TextsComeWhenTheirPlaceIsHeard) {
  Timeline timeline;
  timeline.add_text(0, "first");
  timeline.add_text(1.0, "second");
  timeline.add_text(1.0, "third");
  EXPECT_EQ(timeline.take_texts(0.5), std::vector<std::string>{"first"});
  EXPECT_EQ(timeline.take_texts(0.99), std::vector<std::string>{});
  EXPECT_EQ(timeline.take_texts(1.0), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(timeline.take_texts(9), std::vector<std::string>{});

  // Texts far ahead of any sound heard are let through rather than kept.
  for (int i = 0; i < 1000; ++i) {
    timeline.add_text(100, "waiting");
  }
  EXPECT_EQ(timeline.take_texts(0).size(), 1000u - 256u);
}

TEST(Timeline, LevelsFollowTheSoundHeard) {
  Timeline timeline;
  // 0.1 s at 1000 Hz, stereo: a quiet slice, then a loud one.
  std::vector<std::int16_t> samples(200, 100);
  for (std::size_t i = 100; i < 200; ++i) {
    samples[i] = i % 2 == 0 ? -32768 : 0;
  }
  timeline.add_levels(2.0, samples, 2, 1000);
  EXPECT_NEAR(timeline.peak_at(2.01), 100 / 32767.0, 1e-9);
  EXPECT_DOUBLE_EQ(timeline.peak_at(2.06), 1.0);
  EXPECT_DOUBLE_EQ(timeline.peak_at(5), 1.0);
}

}  // namespace
