// The terminal line's pieces: the line fitted to a width, the time and the level meter, and the
// timeline of what is heard.
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "player/text/display_text.hpp"
#include "player/text/terminal_line.hpp"
#include "player/timeline.hpp"
#include "tests/player/locale.hpp"

namespace {

using namespace huskal::player;
using huskal::testing::Locale;

// Joined by gaps of two spaces, the parts take 8 + 21 + 6 + 23 + 11 + 8 = 77 columns. The line
// stays narrower than the terminal, so 78 columns show it whole and 77 drop the meter. At 39
// columns, 38 are usable; time, state and two gaps take 31, leaving 7 for "boom...". At 35 just
// the three dots would fit, so the name goes as well.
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
    // The cut mark depends on the locale, three dots in C and a one-column ellipsis in UTF-8, so
    // the locale has to be in place before the line is fitted.
    Locale locale(c.locale);
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(fit_line(parts, c.columns), c.line);
  }
  // Without a state, the time stands alone as before.
  EXPECT_EQ(fit_line({"boom.voc", "0:01.2 / 0:03.0", "", "8-bit PCM 10000 Hz mono", ""}, 26),
            "boom.voc  0:01.2 / 0:03.0");
}

// The share and the tenths are cut, not rounded: 2.999 s of 3.0 s is 99.97%, shown as 99% beside
// 0:02.9. A length of zero gives no share, as there is nothing to divide by.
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

// At 26 columns, 25 are usable and the time with its gap takes 17, leaving 8 for the name. Three
// wide characters and the ellipsis take 7; a fourth would need 9, so one column stays unused.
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
    // The time is 15 columns wide, so 16 is the first width that holds it whole.
    if (columns > 15) {
      EXPECT_TRUE(line.ends_with("0:01.2 / 0:03.0") || line.find("0:01.2 / 0:03.0  ") != line.npos)
          << line;
    }
  }
}

// Each text has 11 characters, so a changing level doesn't move the line. The level is 20 *
// log10(peak): 0.25 gives -12.04, shown as -12. Results are held between -99 and 0, and a peak of
// 0, which has no logarithm, reads "silent".
TEST(MeterText, ShowsThePeakInDecibelsAlwaysAsWide) {
  struct Case {
    double peak;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {0, "peak silent"},
      {1e-9, "peak -99 dB"},
      {0.001, "peak -60 dB"},
      {0.25, "peak -12 dB"},
      {0.5, "peak  -6 dB"},
      {1, "peak   0 dB"},
      {2, "peak   0 dB"},
  };
  // clang-format on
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
  // Taking removes: "first" was handed out at 0.5 and doesn't come again.
  EXPECT_EQ(timeline.take_texts(0.99), std::vector<std::string>{});
  EXPECT_EQ(timeline.take_texts(1.0), (std::vector<std::string>{"second", "third"}));
  EXPECT_EQ(timeline.take_texts(9), std::vector<std::string>{});

  // Texts far ahead of any sound heard are let through rather than kept.
  for (int i = 0; i < 1000; ++i) {
    timeline.add_text(100, "waiting");
  }
  // At 0 s no text placed at 100 s is due, so the 744 returned are the overflow beyond the 256
  // that stay waiting.
  EXPECT_EQ(timeline.take_texts(0).size(), 1000u - 256u);
}

TEST(Timeline, LevelsFollowTheSoundHeard) {
  Timeline timeline;
  // 0.1 s at 1000 Hz, stereo: a quiet slice, then a loud one.
  std::vector<std::int16_t> samples(200, 100);
  // Samples 100 to 199 are frames 50 to 99, heard from 2.05 s. The left channel alone is loud, and
  // its 32768 / 32767 has to come out as exactly 1.
  for (std::size_t i = 100; i < 200; ++i) {
    samples[i] = i % 2 == 0 ? -32768 : 0;
  }
  timeline.add_levels(2.0, samples, 2, 1000);
  EXPECT_NEAR(timeline.peak_at(2.01), 100 / 32767.0, 1e-9);
  EXPECT_DOUBLE_EQ(timeline.peak_at(2.06), 1.0);
  // Past the last slice, the last level holds.
  EXPECT_DOUBLE_EQ(timeline.peak_at(5), 1.0);
}

}  // namespace
