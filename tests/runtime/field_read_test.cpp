// Reading the listing field by field: every rule of the field read, as a table of byte strings.
#include <gtest/gtest.h>

#include "run_with_fake.hpp"
#include "runtime/input_file.hpp"

namespace huskal::runtime {
namespace {

using testing::FakeDos;
using namespace std::string_literals;

struct Fields {
  std::vector<std::string> fields;
  std::optional<int> exit_code;  // set when the read ended the run
};

// Every field of a file, read as the scan reads it.
Fields read_all(const std::string& bytes, bool character_device = false) {
  FakeDos dos;
  dos.files["HOLD"] = {bytes, 0, character_device};
  Fields result;
  result.exit_code = testing::run_with_fake(dos, [&](Runtime& rt) {
    open_input(rt, "HOLD", testing::test_call);
    while (!at_end_of_data(rt, testing::test_call)) {
      result.fields.push_back(read_field(rt, testing::test_call));
    }
  });
  return result;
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
    const Fields got = read_all(c.bytes);
    EXPECT_EQ(got.exit_code, std::nullopt);
    EXPECT_EQ(got.fields, c.fields);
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
    const Fields got = read_all(bytes);
    EXPECT_EQ(got.exit_code, std::nullopt);
    EXPECT_EQ(got.fields, expected);
  }
}

TEST(ReadField, QuoteAfterTabEndsAtTheSecondQuoteAndDropsTheRest) {
  // The comma inside the quotes ended the unquoted gathering: the value is
  // cut at the comma, before the closing quote is seen.
  EXPECT_EQ(read_all("\t\"A,B\"C\r\n").fields, (std::vector<std::string>{"A", "B\"C"}));
}

TEST(ReadField, OnlySpacesLeftIsInputPastEndOfFile) {
  FakeDos dos;
  dos.files["HOLD"] = {"X\r\n   "};
  std::vector<std::string> fields;
  const auto exit_code = testing::run_with_fake(dos, [&](Runtime& rt) {
    open_input(rt, "HOLD", testing::test_call);
    while (!at_end_of_data(rt, testing::test_call)) {
      fields.push_back(read_field(rt, testing::test_call));
    }
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(fields, std::vector<std::string>{"X"});
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("Input past end of file"))) << dos.out;
}

TEST(ReadField, LongFieldsAreReadWhole) {
  EXPECT_EQ(read_all(std::string(300, 'a') + "\r\n").fields,
            std::vector<std::string>{std::string(300, 'a')});
  EXPECT_EQ(read_all(std::string(32767, 'b')).fields,
            std::vector<std::string>{std::string(32767, 'b')});
}

TEST(ReadField, AFieldPastTheLongestTextIsOutOfStringSpace) {
  FakeDos dos;
  dos.files["HOLD"] = {std::string(40000, 'x')};
  const auto exit_code = testing::run_with_fake(dos, [&](Runtime& rt) {
    open_input(rt, "HOLD", testing::test_call);
    (void)read_field(rt, testing::test_call);
  });
  EXPECT_EQ(exit_code, 255);
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("Out of string space"))) << dos.out;
}

TEST(ReadField, ReadsBlocksOf512BytesFromAFileAndSingleBytesFromADevice) {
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
                     true)
                .fields,
            std::vector<std::string>{"A\x1A"
                                     "B"});
}

}  // namespace
}  // namespace huskal::runtime
