// The texts the player shows: durations by one rounding rule, text from a file made safe to show,
// and the columns it takes.
#include "player/text/display_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/player/locale.hpp"

namespace {

using namespace huskal::player;
using huskal::testing::Locale;

TEST(DurationText, SecondsAndClockFollowOneRoundingRule) {
  struct Case {
    double seconds;
    const char* text;
    const char* clock;
  };
  const Case cases[] = {
      {3.0, "3.000 s", "0:03.0"},
      // Thirty blocks of 0.1 s add up to a hair below 3 s.
      {0.1 * 30 - 4e-16, "3.000 s", "0:03.0"},
      {2.9995, "3.000 s", "0:03.0"},
      {2.9994, "2.999 s", "0:02.9"},
      // The clock cuts the rounded figure, as a clock does.
      {2.96, "2.960 s", "0:02.9"},
      {0.0004, "0.000 s", "0:00.0"},
      {59.99, "59.990 s", "0:59.9"},
      {60.0, "60.000 s", "1:00.0"},
      {3723.45, "3723.450 s", "62:03.4"},
      {-1.0, "0.000 s", "0:00.0"},
      {std::nan(""), "0.000 s", "0:00.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(seconds_text(c.seconds), c.text);
    EXPECT_EQ(clock_text(c.seconds), c.clock);
  }
  // A count beyond any sound still gives a figure, not an overflow.
  EXPECT_EQ(clock_text(std::numeric_limits<double>::infinity()), "300000000000000:00.0");
  EXPECT_EQ(clock_text(1e300), clock_text(std::numeric_limits<double>::infinity()));
}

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

}  // namespace
