// The command launch: the command tail's bytes, the interpreter's path and the launch's outcomes.
#include "runtime/command.hpp"

#include <gtest/gtest.h>

#include "run_with_fake.hpp"

namespace huskal::runtime {
namespace {

using testing::FakeDos;

// Copies just the first `size` bytes, so whatever the array holds after them takes no part in the
// comparison.
std::vector<std::uint8_t> bytes_of(const CommandTail& tail) {
  return {tail.bytes.begin(), tail.bytes.begin() + static_cast<std::ptrdiff_t>(tail.size)};
}

// The count is passed in as a number and not worked out here, so a wrong count in the code cannot
// be repeated by the test. It covers "/C " and the text, but neither itself nor the closing CR:
// "DIR > HOLD" has 10 characters, and 10 + 3 = 13 = 0x0D.
std::vector<std::uint8_t> expected_tail(std::uint8_t count, std::string_view text) {
  const std::string bytes = static_cast<char>(count) + ("/C " + std::string(text)) + '\r';
  return {bytes.begin(), bytes.end()};
}

TEST(CommandTail, HasDosLayout) {
  struct Case {
    std::string text;
    std::vector<std::uint8_t> bytes;
  };
  // The longest text that is accepted: 124 characters and the 3 of "/C " make 127, the 0x7F of its
  // row.
  const std::string longest(124, 'x');
  // The blanks at the end of a text count and are kept (14 + 3 = 17 = 0x11). The empty text is
  // written out by hand because its tail has no "/C " at all, which expected_tail would add.
  const Case cases[] = {
      {"DIR > HOLD", expected_tail(0x0D, "DIR > HOLD")},
      {"VPLAY BOOM    ", expected_tail(0x11, "VPLAY BOOM    ")},
      {longest, expected_tail(0x7F, longest)},
      {"", {0x00, '\r'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto tail = command_tail(c.text);
    // Stops here on an empty result, since the next check dereferences it.
    ASSERT_TRUE(tail);
    EXPECT_EQ(bytes_of(*tail), c.bytes);
  }
  // One character more would need a count of 128. The text is refused as a whole, not cut to fit.
  EXPECT_EQ(command_tail(std::string(125, 'x')), std::nullopt);
  // The arguments are "/C" and the whole text as one string: it is not split at its blanks, and
  // those at its end stay.
  EXPECT_EQ(command_tail("VPLAY BOOM    ")->arguments(),
            (std::vector<std::string>{"/C", "VPLAY BOOM    "}));
  EXPECT_TRUE(command_tail("")->arguments().empty());
}

// The name is matched with its case and with the "=" right after it, so "comspec=" and "COMSPECX="
// are passed over. The first match wins, and its value is returned with its blanks untouched.
TEST(Comspec, FirstStringThatBeginsWithExactlyComspec) {
  using Env = std::vector<std::string>;
  EXPECT_EQ(comspec(Env{"PATH=x", "COMSPEC=C:\\COMMAND.COM", "COMSPEC=other"}), "C:\\COMMAND.COM");
  EXPECT_EQ(comspec(Env{"comspec=/bin/x"}), std::nullopt);
  EXPECT_EQ(comspec(Env{"COMSPEC= /bin/x "}), " /bin/x ");
  EXPECT_EQ(comspec(Env{"COMSPECX=/bin/x"}), std::nullopt);
  EXPECT_EQ(comspec(Env{}), std::nullopt);
}

// The lower-case entry stands first, so a search that ignored case would start "/lower". An empty
// exit code means that the launch did not end the run.
TEST(RunCommand, StartsTheInterpreterWithSlashCAndTheText) {
  FakeDos dos;
  dos.env = {"comspec=/lower", "COMSPEC=/bin/interp"};
  EXPECT_EQ(testing::run_with_fake(
                dos, [](Runtime& rt) { run_command(rt, "DIR > HOLD", testing::test_call); }),
            std::nullopt);
  ASSERT_EQ(dos.launches.size(), 1u);
  EXPECT_EQ(dos.launches[0].program, "/bin/interp");
  EXPECT_EQ(dos.launches[0].args, (std::vector<std::string>{"/C", "DIR > HOLD"}));
  EXPECT_TRUE(dos.out.empty());
}

TEST(RunCommand, WithoutComspecStartsTheSuitesInterpreter) {
  FakeDos dos;
  // Set to empty explicitly, so that the result does not depend on the environment the fake starts
  // with.
  dos.env = {};
  testing::run_with_fake(dos,
                         [](Runtime& rt) { run_command(rt, "DIR > HOLD", testing::test_call); });
  ASSERT_EQ(dos.launches.size(), 1u);
  EXPECT_EQ(dos.launches[0].program, dos.default_interpreter());
}

TEST(RunCommand, OutcomesOfTheLaunch) {
  struct Case {
    platform::LaunchResult result;
    std::optional<int> exit_code;
    const char* message;
  };
  // A launch that ran lets the program go on and prints nothing. The others end the run with 255:
  // lack of memory has its own message, while both codes under `not_started` give the same one, so
  // there the code makes no difference.
  const Case cases[] = {
      {{platform::LaunchOutcome::ran}, std::nullopt, ""},
      {{platform::LaunchOutcome::no_memory, platform::DosCode::insufficient_memory},
       255,
       "Out of memory"},
      {{platform::LaunchOutcome::not_started, platform::DosCode::file_not_found},
       255,
       "Illegal function call"},
      {{platform::LaunchOutcome::not_started, platform::DosCode::access_denied},
       255,
       "Illegal function call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeDos dos;
    dos.launch_result = c.result;
    EXPECT_EQ(testing::run_with_fake(
                  dos, [](Runtime& rt) { run_command(rt, "DIR > HOLD", testing::test_call); }),
              c.exit_code);
    if (c.exit_code) {
      EXPECT_TRUE(dos.out.starts_with(testing::report_prefix(c.message))) << dos.out;
    }
  }
}

// The launch reports the refusal of command_tail as a fatal error before the interpreter is
// started, hence the empty launch list.
TEST(RunCommand, ATextPast124CharactersStartsNothing) {
  FakeDos dos;
  EXPECT_EQ(
      testing::run_with_fake(
          dos, [](Runtime& rt) { run_command(rt, std::string(125, 'x'), testing::test_call); }),
      255);
  EXPECT_TRUE(dos.launches.empty());
  EXPECT_TRUE(dos.out.starts_with(testing::report_prefix("Illegal function call")));
}

TEST(RunCommand, No87ValueFollowsEveryCommand) {
  struct Case {
    std::string entry;
    std::string out;
  };
  // Blanks before the value are dropped, a value of blanks alone prints nothing, and the name must
  // be in capitals. One command is run, and the value is expected twice in the output.
  const Case cases[] = {
      {"NO87=  use soft", "use soft\r\nuse soft\r\n"},
      {"NO87=   ", ""},
      {"NO87=", ""},
      {"no87=x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    FakeDos dos;
    dos.env = {c.entry};
    testing::run_with_fake(dos,
                           [](Runtime& rt) { run_command(rt, "DIR > HOLD", testing::test_call); });
    EXPECT_EQ(dos.out, c.out);
  }
}

}  // namespace
}  // namespace huskal::runtime
