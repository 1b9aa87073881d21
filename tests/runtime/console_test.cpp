// The console: the bell, lines of text on a terminal and redirected, and the key prompt.
#include "runtime/console.hpp"

#include <gtest/gtest.h>

#include "run_with_fake.hpp"

namespace huskal::runtime {
namespace {

using testing::FakeDos;

// The null device shares its first flag with the terminal, yet the tests below expect it to count
// as redirected, like a file. That flag alone must therefore not make a handle a console.
constexpr platform::DeviceInfo terminal{true, true, true};
constexpr platform::DeviceInfo file{false, false, false};
constexpr platform::DeviceInfo null_device{true, false, false};

// The bell is 1 byte, the text 21 and the CR LF 2, which makes 24. Redirection must neither drop
// the bell nor add anything around the line.
TEST(Console, EmptyListingReportRedirectedIsExactly24Bytes) {
  for (platform::DeviceInfo out : {file, null_device}) {
    FakeDos dos;
    dos.stdout_info = out;
    Console console(dos);
    console.set_up();
    EXPECT_TRUE(console.state().stdout_redirected);
    console.sound_bell();
    console.print_line("Can't find any VOCs!!");
    EXPECT_EQ(dos.out, "\aCan't find any VOCs!!\r\n");
  }
}

// The text's last column is length + column - 1 and may equal the width: 21 + 60 - 1 = 80 fits in
// 80, while column 61 gives 81. An empty text at column 81 still fits by the same sum. Length 256
// is refused although 256 + 1 - 1 is below 300, so the width is not the sole limit.
TEST(Console, FitTestBoundaries) {
  struct Case {
    int length, column, columns;
    bool fits;
  };
  // clang-format off
  const Case cases[] = {
      {21, 60, 80, true},
      {21, 61, 80, false},
      {21, 20, 40, true},
      {21, 21, 40, false},
      {0, 81, 80, true},
      {0, 82, 80, false},
      {255, 1, 300, true},
      {256, 1, 300, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " at " << c.column << " of " << c.columns);
    EXPECT_EQ(text_fits(c.length, c.column, c.columns), c.fits);
  }
}

// The two handles get opposite answers, so a state that copied one result to the other would fail
// here.
TEST(Console, StandardInputAndOutputAreAskedSeparately) {
  FakeDos dos;
  dos.stdout_info = terminal;
  dos.stdin_info = file;
  Console console(dos);
  console.set_up();
  EXPECT_FALSE(console.state().stdout_redirected);
  EXPECT_TRUE(console.state().stdin_redirected);
}

TEST(KeyPrompt, OnlyAfterAFailureWithBothHandlesOnTheConsole) {
  struct Case {
    platform::DeviceInfo in, out;
    bool fail;
    bool prompt;
  };
  // clang-format off
  const Case cases[] = {
      {terminal, terminal, true, true},
      {file, terminal, true, false},
      {terminal, file, true, false},
      {terminal, null_device, true, false},
      {terminal, terminal, false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The two flags are streamed as digits, so "10" in a failure message means a failed run
    // without a prompt.
    SCOPED_TRACE(::testing::Message() << c.fail << c.prompt);
    FakeDos dos;
    dos.stdin_info = c.in;
    dos.stdout_info = c.out;
    const auto exit_code = testing::run_with_fake(dos, [&](Runtime& rt) {
      // The address given to `enter` is the one the report shows, as 1000:0010, so it has to be
      // set before the error is raised. Rows without a failure end normally with code 0.
      if (c.fail) {
        rt.enter({0x1000, 0x10});
        rt.fatal_error(RunTimeError::file_not_found);
      }
      rt.end_run();
    });
    EXPECT_EQ(exit_code, c.fail ? 255 : 0);
    EXPECT_EQ(dos.keys_waited, c.prompt ? 1 : 0);
    const std::string report = c.fail ? "\r\nFile not found in line No line number in module "
                                        "HUSKAL   at address 1000:0010\r\n"
                                      : "";
    // The report ends with CR LF and the prompt begins with one, so a blank line stands between
    // them.
    EXPECT_EQ(dos.out, report + (c.prompt ? "\r\nHit any key to return to system\r\n" : ""));
    // Must hold with and without the prompt: no run may leave the interrupt keys switched off.
    EXPECT_FALSE(dos.interrupt_keys_ignored);
  }
}

}  // namespace
}  // namespace huskal::runtime
