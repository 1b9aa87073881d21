// Reading the listing field by field: every rule of the field read, by both paths and read sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "run_with_fake.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"

namespace huskal::runtime {
namespace {

using testing::FakeDos;
using namespace std::string_literals;

// What reading a whole file gives: its fields, and the report and exit code
// when the read ended the run.
struct Fields {
  std::vector<std::string> fields;
  std::optional<int> exit_code;
  std::string out;
  bool operator==(const Fields&) const = default;
};

// How the file is read: by which path the fields are taken, and how much
// each DOS read gives.
struct Way {
  bool cut_from_buffer = true;
  std::size_t max_read_bytes = SIZE_MAX;
  std::size_t first_read_bytes = 0;  // 0 for as much as the others
  // Under the DOS read: a read-ahead of that many bytes (0 for none), and
  // the offset where the operating system's read fails.
  std::size_t read_ahead_bytes = 0;
  std::optional<std::size_t> failing_offset = {};
  bool failing_read_gives_nothing = false;

  std::string name() const {
    return std::string(cut_from_buffer ? "cut from the buffer" : "byte by byte") +
           (max_read_bytes != SIZE_MAX ? ", reads of " + std::to_string(max_read_bytes) : "") +
           (first_read_bytes != 0 ? ", first read " + std::to_string(first_read_bytes) : "") +
           (read_ahead_bytes != 0 ? ", read ahead " + std::to_string(read_ahead_bytes) : "") +
           (failing_offset ? ", failing at " + std::to_string(*failing_offset) : "");
  }
};

// Both paths, each with whole blocks, with short reads, and with the first
// read cut short at every position near the end of the block.
std::vector<Way> every_way() {
  std::vector<Way> ways;
  for (bool cut : {true, false}) {
    ways.push_back({.cut_from_buffer = cut});
    ways.push_back({.cut_from_buffer = cut, .max_read_bytes = 7});
    for (std::size_t first = 500; first < 512; ++first) {
      ways.push_back({.cut_from_buffer = cut, .first_read_bytes = first});
    }
  }
  return ways;
}

// Every field of a file, read as the scan reads it.
Fields read_all(const std::string& bytes, const Way& way = {}, bool character_device = false) {
  FakeDos dos;
  dos.files["HOLD"] = {bytes, 0, character_device};
  dos.max_read_bytes = way.max_read_bytes;
  if (way.first_read_bytes != 0) {
    dos.read_limits[1] = way.first_read_bytes;
  }
  dos.read_ahead_bytes = way.read_ahead_bytes;
  dos.failing_offset = way.failing_offset;
  dos.failing_read_gives_nothing = way.failing_read_gives_nothing;
  Fields result;
  result.exit_code = testing::run_with_fake(dos, [&](Runtime& rt) {
    open_input(rt, "HOLD", testing::test_call);
    rt.file1->cut_from_buffer = way.cut_from_buffer;
    while (!at_end_of_data(rt, testing::test_call)) {
      result.fields.push_back(read_field(rt, testing::test_call));
    }
  });
  result.out = dos.out;
  return result;
}

// The fields of `bytes`, read in every way.
void expect_fields(const std::string& bytes, const std::vector<std::string>& fields) {
  for (const Way& way : every_way()) {
    SCOPED_TRACE(way.name());
    const Fields got = read_all(bytes, way);
    EXPECT_EQ(got.exit_code, std::nullopt) << got.out;
    EXPECT_EQ(got.fields, fields);
  }
}

TEST(ReadField, GivesTheFieldsOfEachCase) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line",
       "BOOM     VOC        12,345 12-20-26  10:00p\r\n",
       {"BOOM     VOC        12", "345 12-20-26  10:00p"}},
      {"trailing blanks dropped", "A  VOC   \r\n", {"A  VOC"}},
      {"leading blanks and TABs dropped", "  \t X\r\n", {"X"}},
      {"trailing TAB kept", "X\t\r\n", {"X\t"}},
      {"empty line", "\r\nX\r\n", {"", "X"}},
      {"last line without CR LF", "A\r\nB", {"A", "B"}},
      {"comma ends a field", "A,B,,C\r\n", {"A", "B", "", "C"}},
      {"lone CR ends a field", "A\rB\r\n", {"A", "B"}},
      {"lone LF is dropped", "A\nB\r\n", {"AB"}},
      {"LF then CR dropped whole", "A\n\rB\r\n", {"AB"}},
      {"LF LF CR dropped", "A\n\n\rB\r\n", {"AB"}},
      {"CR after dropped CR ends", "A\n\r\rB", {"A", "B"}},
      {"NUL bytes dropped", "A\0B\r\n"s, {"AB"}},
      {"other control bytes kept", "A\x01\x19\x1B,C\r\n", {"A\x01\x19\x1B", "C"}},
      {"Ctrl-Z ends the data",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {"A", "B"}},
      {"Ctrl-Z at start",
       "\x1A"
       "ABC",
       {}},
      {"quoted field holds commas and line ends", "\"A,B\r\nC\",D\r\n", {"A,B\r\nC", "D"}},
      {"quoted field drops NUL", "\"A\0B\"\r\n"s, {"AB"}},
      {"quoted field without closing quote", "\"AB", {"AB"}},
      {"blanks after closing quote", "\"A\"   ,B\r\n", {"A", "B"}},
      {"other byte after closing quote begins the next field", "\"A\"B\r\n", {"A", "B"}},
      {"quote after a TAB without closing quote", "\t\"AB  \r\n", {"AB  "}},
      {"quote inside a field is kept", "A\"B\r\n", {"A\"B"}},
      {"spaces then line end", "   \r\nX", {"", "X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_fields(c.bytes, c.fields);
  }
}

// `head` ends the first 512-byte block and `tail` begins the second, after
// a first field that fills the rest of the block.
std::string across_the_block(const std::string& head, const std::string& tail) {
  return std::string(512 - 2 - head.size(), 'F') + "\r\n" + head + tail;
}

TEST(ReadField, GivesTheSameFieldsWhereABlockEnds) {
  struct Case {
    const char* what;
    std::string head, tail;
    std::vector<std::string> fields;  // after the filler's
  };
  const Case cases[] = {
      {"a field", "BOOM     V", "OC   \r\nX\r\n", {"BOOM     VOC", "X"}},
      {"a field ending with the block", "BOOM", "\r\n", {"BOOM"}},
      {"an opening quote", "\"", "A,B\"\r\n", {"A,B"}},
      {"a quoted field", "\"A,", "B\"  ,C\r\n", {"A,B", "C"}},
      {"a closing quote", "\"A,B\"", "\r\nC", {"A,B", "C"}},
      {"CR then LF", "X\r", "\nY\r\n", {"X", "Y"}},
      {"CR then a byte", "X\r", "Y\r\n", {"X", "Y"}},
      {"LF then CR", "A\n", "\rB\r\n", {"AB"}},
      {"Ctrl-Z after a field",
       "X",
       "\x1A"
       "Z\r\n",
       {"X"}},
      {"Ctrl-Z at the block's end", "X\r\n\x1A", "Z\r\n", {"X"}},
      {"a quote after a dropped LF", "\n", "\"AB\"CD\r\nE", {"AB", "E"}},
      {"a quote after a dropped NUL", "\0"s, "\"AB\"CD\r\nE", {"AB", "E"}},
      {"blanks, then a quote", "   ", "\"A\"\r\n", {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = across_the_block(c.head, c.tail);
    std::vector<std::string> expected{std::string(512 - 2 - c.head.size(), 'F')};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    expect_fields(bytes, expected);
  }
}

TEST(ReadField, QuoteAfterTabEndsAtTheSecondQuoteAndDropsTheRest) {
  // The comma inside the quotes ended the unquoted gathering: the value is
  // cut at the comma, before the closing quote is seen.
  expect_fields("\t\"A,B\"C\r\n", {"A", "B\"C"});
}

TEST(ReadField, OnlySpacesLeftIsInputPastEndOfFile) {
  for (const Way& way : every_way()) {
    SCOPED_TRACE(way.name());
    const Fields got = read_all("X\r\n" + std::string(600, ' '), way);
    EXPECT_EQ(got.exit_code, 255);
    EXPECT_EQ(got.fields, std::vector<std::string>{"X"});
    EXPECT_TRUE(got.out.starts_with(testing::report_prefix("Input past end of file"))) << got.out;
  }
}

TEST(ReadField, LongFieldsAreReadWhole) {
  expect_fields(std::string(300, 'a') + "\r\n" + std::string(700, 'c') + ",d",
                {std::string(300, 'a'), std::string(700, 'c'), "d"});
  EXPECT_EQ(read_all(std::string(32767, 'b')).fields,
            std::vector<std::string>{std::string(32767, 'b')});
}

TEST(ReadField, AFieldPastTheLongestTextIsOutOfStringSpace) {
  for (bool cut : {true, false}) {
    const Fields got = read_all(std::string(40000, 'x'), {.cut_from_buffer = cut});
    EXPECT_EQ(got.exit_code, 255);
    EXPECT_TRUE(got.out.starts_with(testing::report_prefix("Out of string space"))) << got.out;
  }
}

// The longest text is measured on the field's value: the leading TABs, the
// trailing blanks and what follows a closing quote, which the value drops,
// do not count.
TEST(ReadField, TheLongestTextCountsTheFieldsValueOnly) {
  const std::string longest(32767, 'b');
  struct Case {
    const char* what;
    std::string bytes;
    std::string field;
  };
  const Case accepted[] = {
      {"text after a closing quote", "\t\"ABCDEFGH VOC\"" + std::string(32760, 'x') + "\r\n",
       "ABCDEFGH VOC"},
      {"the longest text, then blanks", longest + "   \r\n", longest},
      {"the longest text after leading TABs", std::string(40000, '\t') + longest + "\r\n", longest},
      {"the longest text in quotes after a TAB", "\t\"" + longest + "\"   \r\n", longest},
      {"blanks inside the longest text",
       std::string(16383, 'b') + " " + std::string(16383, 'b') + "\r\n",
       std::string(16383, 'b') + " " + std::string(16383, 'b')},
  };
  for (const Case& c : accepted) {
    SCOPED_TRACE(c.what);
    expect_fields(c.bytes, {c.field});
  }
  const Case refused[] = {
      {"one character more", longest + "b\r\n", ""},
      {"a blank and a character more", longest + " b\r\n", ""},
      {"one more in quotes after a TAB", "\t\"" + longest + "b\"\r\n", ""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    for (const Way& way : every_way()) {
      SCOPED_TRACE(way.name());
      const Fields got = read_all(c.bytes, way);
      EXPECT_EQ(got.exit_code, 255);
      EXPECT_TRUE(got.out.starts_with(testing::report_prefix("Out of string space"))) << got.out;
    }
  }
}

// A listing made of pieces that the rules treat differently: file lines,
// line ends of every kind, commas, quotes, blanks, TABs, NULs, a rare
// Ctrl-Z, letters and long runs, so that every rule meets every other and
// the end of a block.
std::string random_listing(std::mt19937& random) {
  static const std::string pieces[] = {
      "BOOM     VOC        12,345 12-20-26  10:00p\r\n",
      " Volume in drive C has no label\r\n",
      "\r\n",
      "\r",
      "\n",
      "\n\r",
      ",",
      "\"",
      "\"",
      " ",
      "   ",
      "\t",
      "\0"s,
      "A",
      "VOC",
      "xyz",
      std::string(300, 'L'),
      "\x1A",
  };
  std::string listing;
  const std::size_t length = random() % 1600;
  while (listing.size() < length) {
    const std::size_t piece = random() % std::size(pieces);
    // A Ctrl-Z ends the data: rarely, so that most of the listing counts.
    if (pieces[piece] == "\x1A" && random() % 8 != 0) {
      continue;
    }
    listing += pieces[piece];
  }
  return listing;
}

TEST(ReadField, RandomListingsGiveTheSameResultsByEveryPath) {
  std::mt19937 random(20261220);
  int errors = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string listing = random_listing(random);
    const Fields expected = read_all(listing);
    errors += expected.exit_code ? 1 : 0;
    const Way ways[] = {
        {.cut_from_buffer = false},
        {.cut_from_buffer = false, .max_read_bytes = 1 + random() % 600},
        {.max_read_bytes = 1 + random() % 600},
        {.first_read_bytes = 500 + random() % 12},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(::testing::Message() << "listing " << i << ", " << way.name());
      ASSERT_EQ(read_all(listing, way), expected) << ::testing::PrintToString(listing);
    }
  }
  // Both endings are reached: by the data's end and by an error.
  EXPECT_GT(errors, 0);
  EXPECT_LT(errors, 1500);
}

TEST(ReadField, Reads512ByteBlocksFromFilesAndBytesFromDevices) {
  for (bool device : {false, true}) {
    SCOPED_TRACE(device);
    FakeDos dos;
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
      bytes += "LINE " + std::to_string(i) + "\r\n";
    }
    dos.files["HOLD"] = {bytes, 0, device};
    std::size_t count = 0;
    testing::run_with_fake(dos, [&](Runtime& rt) {
      open_input(rt, "HOLD", testing::test_call);
      while (!at_end_of_data(rt, testing::test_call)) {
        (void)read_field(rt, testing::test_call), ++count;
      }
    });
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(dos.last_read_size, device ? 1u : 512u);
    EXPECT_EQ(dos.read_calls, static_cast<int>(device ? bytes.size() + 1 : bytes.size() / 512 + 2));
  }
}

TEST(ReadField, CtrlZIsAnOrdinaryByteFromADevice) {
  EXPECT_EQ(read_all("A\x1A"
                     "B\r\n",
                     {}, true)
                .fields,
            std::vector<std::string>{"A\x1A"
                                     "B"});
}

TEST(ReadField, RandomListingsGiveTheSameThroughAReadAhead) {
  std::mt19937 random(1612);
  const std::size_t read_aheads[] = {1000, 1536};
  // Offsets near the ends of DOS blocks and of the read-ahead's buffers.
  std::vector<std::size_t> offsets;
  for (std::size_t end : {512, 1000, 1024, 1536, 2000, 2048}) {
    for (std::size_t offset = end - 2; offset <= end + 2; ++offset) {
      offsets.push_back(offset);
    }
  }
  offsets.push_back(0);
  for (int i = 0; i < 300; ++i) {
    const std::string listing = random_listing(random) + random_listing(random);
    for (std::size_t offset : offsets) {
      // The listing cut there, and the whole listing failing there.
      const std::string cut = listing.substr(0, offset);
      const Fields cut_expected = read_all(cut);
      const Fields failing_expected = read_all(listing, {.failing_offset = offset});
      for (std::size_t read_ahead : read_aheads) {
        SCOPED_TRACE(::testing::Message()
                     << "listing " << i << ", offset " << offset << ", read ahead " << read_ahead);
        ASSERT_EQ(read_all(cut, {.read_ahead_bytes = read_ahead}), cut_expected);
        ASSERT_EQ(read_all(listing, {.read_ahead_bytes = read_ahead, .failing_offset = offset}),
                  failing_expected)
            << ::testing::PrintToString(listing);
      }
    }
  }
}

TEST(ReadField, AFailedReadAheadFailsAtTheReadThatReachesIt) {
  // Where the operating system fails a whole request that reaches a bad
  // offset, the fields before it are read and the error is reported at the
  // call whose DOS read reaches it, as without the read-ahead.
  std::string listing;
  for (int i = 0; listing.size() < 6000; ++i) {
    listing += "N" + std::to_string(i) + "       VOC        1,234 12-20-26  10:00p\r\n";
  }
  for (std::size_t offset : {0, 511, 512, 1000, 4000, 5999}) {
    SCOPED_TRACE(::testing::Message() << "failing at " << offset);
    const Fields expected =
        read_all(listing, {.failing_offset = offset, .failing_read_gives_nothing = true});
    EXPECT_EQ(expected.exit_code, 255);
    EXPECT_EQ(read_all(listing, {.read_ahead_bytes = 65536,
                                 .failing_offset = offset,
                                 .failing_read_gives_nothing = true}),
              expected);
  }
}

}  // namespace
}  // namespace huskal::runtime
