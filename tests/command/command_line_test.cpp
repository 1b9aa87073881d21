// Tests of command-line parsing: the command word, redirections anywhere, arguments, DIR's
// parameters.
#include "command/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace huskal::command {
namespace {

// Feeds tables of command lines to the parser and compares the pieces it returns.
// parse_command_line takes out the command word and the redirections and leaves a tail, which
// split_arguments cuts into words; the DIR table hands its tails to parse_dir_arguments directly.
// Success is asserted before a result is opened, so a wrong outcome ends that test instead of
// reading a value that is not there.
TEST(ParseCommandLine, Table) {
  using O = OutputMode;
  using V = std::vector<std::string>;
  const std::optional<std::string> none;
  struct Case {
    std::string line;
    std::string word;
    V arguments;  // the tail split at blanks
    std::optional<std::string> input_file;
    std::optional<std::string> output_file;
    // Rows without an output file leave this at its default, and the loop does not compare it for
    // them.
    OutputMode mode = O::replace;
  };
  // The last output redirection decides both name and mode: "DIR >> A > B" gives B with replace. A
  // redirection may sit between arguments, so "VPLAY a<in b" still yields a and b. Leading ";,="
  // are skipped before the word, but the ";" after DIR stays in the tail, giving ";X".
  const Case cases[] = {
      {"DIR > HOLD", "DIR", V{}, none, "HOLD"},
      {"DIR>HOLD", "DIR", V{}, none, "HOLD"},
      {"dir>>log /b", "dir", V{"/b"}, none, "log", O::append},
      {">HOLD DIR", "DIR", V{}, none, "HOLD"},
      {"VPLAY BOOM    ", "VPLAY", V{"BOOM"}, none, none},
      {"vplay<in>out x", "vplay", V{"x"}, "in", "out"},
      {"VPLAY a<in b", "VPLAY", V{"a", "b"}, "in", none},
      {"DIR > A > B", "DIR", V{}, none, "B"},
      {"DIR >> A > B", "DIR", V{}, none, "B", O::replace},
      {"DIR > A >> B", "DIR", V{}, none, "B", O::append},
      {"DIR/B", "DIR", V{"/B"}, none, none},
      {"  ;,=DIR;X", "DIR", V{";X"}, none, none},
      {"DIR\t*.VOC", "DIR", V{"*.VOC"}, none, none},
      {"VPLAY BO>OM", "VPLAY", V{"BO"}, none, "OM"},
      {"VPLAY.EXE x", "VPLAY.EXE", V{"x"}, none, none},
      {"", "", V{}, none, none},
      {"     ", "", V{}, none, none},
      {"/X", "", V{"/X"}, none, none},
      {"> NUL", "", V{}, none, "NUL"},
  };
  for (const Case& c : cases) {
    // The brackets make empty and all-blank lines visible in a failure message.
    SCOPED_TRACE("[" + c.line + "]");
    const auto parsed = parse_command_line(c.line);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->word, c.word);
    EXPECT_EQ(split_arguments(parsed->tail), c.arguments);
    EXPECT_EQ(parsed->input_file, c.input_file);
    EXPECT_EQ(parsed->output_file, c.output_file);
    if (c.output_file) {
      EXPECT_EQ(parsed->output_mode, c.mode);
    }
  }
}

// A redirection sign where a name is due is an error even if a name follows later, as in "DIR > >
// X". A pipe is refused also after a complete redirection, as in "DIR > X |".
TEST(ParseCommandLine, Errors) {
  const char* const pipe = "Pipes are not supported";
  const char* const no_name = "Syntax error: a redirection needs a file name";
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
      {"DIR | MORE", pipe},
      {"VPLAY A|B", pipe},
      {"|", pipe},
      {"DIR >", no_name},
      {"DIR >>  ", no_name},
      {"<", no_name},
      {"DIR > > X", no_name},
      {"DIR >< X", no_name},
      {"DIR > X |", pipe},
  };
  // clang-format on
  for (const auto& [line, text] : cases) {
    SCOPED_TRACE(line);
    const auto parsed = parse_command_line(line);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(message(parsed.error()), text);
  }
}

TEST(ParseCommandLine, LongAndBinaryLines) {
  // One argument of 10,000 characters must come back whole, neither cut nor refused.
  const std::string long_line = "VPLAY " + std::string(10'000, 'x');
  const auto parsed = parse_command_line(long_line);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->word, "VPLAY");
  EXPECT_EQ(split_arguments(parsed->tail), std::vector<std::string>{std::string(10'000, 'x')});

  // Each byte value from 1 to 255 occurs once, in ascending order, so erasing a single '|' below
  // leaves no pipe, and '<', '=', '>' and '?' stand side by side.
  std::string binary;
  for (int byte = 1; byte < 256; ++byte) {
    binary += static_cast<char>(byte);
  }
  const auto parsed_binary = parse_command_line(binary);
  ASSERT_FALSE(parsed_binary.has_value());  // it holds a |
  binary.erase(binary.find('|'), 1);
  const auto without_pipe = parse_command_line(binary);
  ASSERT_TRUE(without_pipe.has_value());
  EXPECT_EQ(without_pipe->input_file, "=");  // '<' is followed by "=", then '>' ends the name
  // A '?' follows the '>', so there is a name; where it ends is not pinned down here.
  EXPECT_TRUE(without_pipe->output_file.has_value());
}

TEST(SplitArguments, Table) {
  using V = std::vector<std::string>;
  // Runs of blanks and tabs count as one separator and yield no empty words. Shell characters have
  // no meaning: "$(touch x)" is simply split at its blank.
  const std::pair<const char*, V> cases[] = {
      {"", V{}},
      {" BOOM    ", V{"BOOM"}},
      {" a  b\tc ", V{"a", "b", "c"}},
      {" $(touch x) `y` ;rm", V{"$(touch", "x)", "`y`", ";rm"}},
      {"/B", V{"/B"}},
  };
  for (const auto& [tail, arguments] : cases) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(split_arguments(tail), arguments);
  }
}

TEST(ParseDirArguments, Table) {
  struct Case {
    const char* tail;
    bool ok;
    DirArguments arguments;
    const char* error;
  };
  // A slash ends the pattern without a blank before it, so "*.VOC/B" is a pattern and a switch,
  // and repeating /B changes nothing. Unlike in split_arguments, ";" and "," separate here:
  // ";*.VOC," gives "*.VOC". A bad switch is reported whole, "/BX" rather than "/X".
  const Case cases[] = {
      {"", true, {"", DirLayout::full}, ""},
      {"  ", true, {"", DirLayout::full}, ""},
      {" /B", true, {"", DirLayout::bare}, ""},
      {" /b *.VOC", true, {"*.VOC", DirLayout::bare}, ""},
      {" *.VOC/B", true, {"*.VOC", DirLayout::bare}, ""},
      {"/B/B", true, {"", DirLayout::bare}, ""},
      {" SOUNDS\\*.VOC", true, {"SOUNDS\\*.VOC", DirLayout::full}, ""},
      {";*.VOC,", true, {"*.VOC", DirLayout::full}, ""},
      {" /W", false, {}, "Invalid switch - /W"},
      {" /", false, {}, "Invalid switch - /"},
      {" /BX", false, {}, "Invalid switch - /BX"},
      {" A B", false, {}, "Too many parameters - B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const auto parsed = parse_dir_arguments(c.tail);
    // Must hold before the branch below, which opens either the value or the error according to
    // c.ok.
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*parsed, c.arguments);
    } else {
      EXPECT_EQ(message(parsed.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace huskal::command
