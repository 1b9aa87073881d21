// The --info printer's pieces: the total line, and the JSON document built from the reader's
// facts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "player/info.hpp"
#include "player/info_json.hpp"
#include "player/text/display_text.hpp"

namespace {

using namespace huskal::player;
namespace voc = huskal::voc;

TEST(InfoTable, TheTotalLineShowsBothFiguresAndAnEndlessRepeat) {
  Summary summary;
  // This comes out as the double just below 3. The seconds and the clock must both round it up, or
  // the line would contradict itself with 0:02.9.
  summary.seconds = 0.1 * 30 - 4e-16;
  EXPECT_EQ(table_total(summary), "total 3.000 s (0:03.0)\n");
  summary.endless = true;
  EXPECT_EQ(table_total(summary), "total 3.000 s (0:03.0), an endless repeat counted once\n");
}

TEST(InfoJson, AnyTextGivesAValidJsonString) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "hello", "\"hello\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"control bytes", std::string("\x01\n\x1b[2J\x7f", 7), "\"\\u0001\\u000A\\u001B[2J\\u007F\""},
      {"a NUL byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"UTF-8 kept", "h\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5",
       "\"h\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5\""},
      {"a byte of no character", "h\xe9llo", "\"h\\u00E9llo\""},
      {"a character cut short", "\xe2\x80", "\"\\u00E2\\u0080\""},
      {"an overlong form", "\xc0\xaf", "\"\\u00C0\\u00AF\""},
      {"a UTF-16 surrogate", "\xed\xa0\x80", "\"\\u00ED\\u00A0\\u0080\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

voc::Problem problem(std::uint64_t offset, voc::ProblemKind kind, std::string text) {
  // The struct takes the kind first, while this helper takes the offset first.
  return {kind, offset, std::move(text)};
}

// Warnings come before or after the block event they belong to; each lands
// in the block at its offset, the header's and the end's in "warnings".
TEST(InfoJson, EachWarningLandsInTheBlockAtItsOffset) {
  InfoJson document("in", "./in.voc");
  // Offset 24 lies inside the 26-byte header, where no block can start, so this one ends up in the
  // document's own list.
  document.warning(problem(24, voc::ProblemKind::check_word, "check word"));
  document.header(
      {.version = 0x010A, .header_size = 26, .signature_valid = true, .check_word_valid = false});
  // Taking the text halfway and appending the rest later checks that take() hands over each piece
  // once, with nothing lost or repeated.
  std::string text = document.take();

  voc::BlockInfo marker;
  marker.offset = 26;
  marker.type = 4;
  marker.length = 2;
  marker.marker = 7;
  document.block(marker);
  // The marker block ends at 26 + 4 + 2 = 32, so this offset is already the next block's. The
  // warning has to wait for that block and must not join the marker, the latest one given.
  document.warning(problem(32, voc::ProblemKind::bad_value, "before its block"));
  voc::BlockInfo sound;
  sound.offset = 32;
  sound.type = 1;
  sound.length = 5;
  sound.has_sound = true;
  sound.rate_hz = 10000;
  sound.channels = 1;
  sound.codec = voc::Codec::adpcm4;
  sound.frames = 5;
  document.block(sound);
  document.warning(problem(32, voc::ProblemKind::truncated, "after it"));
  // The sound block ends at 32 + 4 + 5 = 41 and no block follows, so finish() has to put this
  // warning in the document's list.
  document.warning(problem(41, voc::ProblemKind::truncated, "at the end"));
  Summary summary;
  summary.frames = 5;
  // Five frames at 10000 Hz last 0.0005 s, which three decimals show as 0.001 and the clock as
  // 0:00.0. The block is given no seconds of its own; its figure comes from frames and rate.
  summary.seconds = 0.0005;
  summary.max_rate_hz = 10000;
  summary.max_channels = 1;
  document.finish(summary);
  text += document.take();

  EXPECT_EQ(text,
            R"({"name":"in","path":"./in.voc",)"
            R"("header":{"version":"1.10","header_size":26,"check_word_valid":false,)"
            R"("signature_valid":true},"blocks":[)"
            R"({"offset":26,"type":4,"type_name":"marker","length":2,"marker":7,"warnings":[]},)"
            R"({"offset":32,"type":1,"type_name":"sound","length":5,"rate_hz":10000,"channels":1,)"
            R"("codec":1,"codec_name":"4-bit ADPCM","frames":5,"seconds":0.001,"warnings":[)"
            R"({"offset":32,"kind":"bad_value","text":"before its block"},)"
            R"({"offset":32,"kind":"truncated","text":"after it"}]}],"warnings":[)"
            R"({"offset":24,"kind":"check_word","text":"check word"},)"
            R"({"offset":41,"kind":"truncated","text":"at the end"}],)"
            R"("totals":{"frames":5,"seconds":0.001,"clock":"0:00.0","rate_hz":10000,"channels":1,)"
            R"("endless":false},"error":null})"
            "\n");
}

TEST(InfoJson, AFileThatIsNoVocFileGivesTheErrorAndNoHeader) {
  InfoJson document("x", "./x.voc");
  // fail() closes the document without header() or finish(): what was never given is null or an
  // empty list, and the line still ends in a newline.
  document.fail(problem(0, voc::ProblemKind::not_voc, "not a VOC file"));
  EXPECT_EQ(document.take(),
            R"({"name":"x","path":"./x.voc","header":null,"blocks":[],"warnings":[],)"
            R"("totals":null,"error":{"offset":0,"kind":"not_voc","text":"not a VOC file"}})"
            "\n");
}

}  // namespace
