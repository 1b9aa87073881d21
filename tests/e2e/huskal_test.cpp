// huskal end to end: the built program in a temporary directory, with a stand-in interpreter.
#include <glob.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "support/files.hpp"
#include "support/run.hpp"
#include "voc_writer.hpp"

namespace huskal::testing {
namespace {

// Records each command line it is given; writes the prepared listing for
// "DIR > HOLD"; exits with PLAYER_EXIT for the player.
constexpr const char* stand_in_interpreter = R"(#!/bin/sh
[ -n "$TRAP_KEYS" ] && trap '' INT QUIT
printf '%s|\n' "$2" >> "$RECORD"
case "$2" in
  "DIR > HOLD")
    [ -n "$LISTING_DELAY" ] && sleep "$LISTING_DELAY"
    [ -f "$LISTING" ] && cp "$LISTING" HOLD
    [ -n "$HOLD_MODE" ] && chmod "$HOLD_MODE" HOLD
    ;;
  VPLAY*)
    [ -n "$PLAYER_DELAY" ] && sleep "$PLAYER_DELAY"
    exit "${PLAYER_EXIT:-0}"
    ;;
esac
exit 0
)";

std::string faketime_library() {
  glob_t found{};
  std::string path;
  if (glob("/usr/lib/*/faketime/libfaketime.so.1", 0, nullptr, &found) == 0) {
    path = found.gl_pathv[0];
  }
  globfree(&found);
  return path;
}

std::string dos_line(std::string_view base, std::string_view ext, std::string_view size = "1,234") {
  std::string line(base);
  line.resize(9, ' ');
  line += ext;
  line.resize(12, ' ');
  std::string size_field(14 - std::min<std::size_t>(14, size.size()), ' ');
  return line + size_field + std::string(size) + " 12-20-26  10:00p\r\n";
}

class Huskal : public ::testing::Test {
 protected:
  TempDir run_dir;  // where huskal runs
  TempDir side;     // the stand-in, its record and its listing
  std::vector<std::string> env;
  std::string program = HUSKAL_BIN;

  void SetUp() override {
    write_file(side / "interp", stand_in_interpreter, 0755);
    env = {"PATH=/usr/bin:/bin", "TZ=UTC", "COMSPEC=" + (side / "interp"),
           "RECORD=" + (side / "record"), "LISTING=" + (side / "listing")};
  }

  void listing(const std::string& bytes) { write_file(side / "listing", bytes); }
  void at_clock(const std::string& when) {
    const std::string library = faketime_library();
    ASSERT_FALSE(library.empty()) << "faketime is not installed";
    env.push_back("LD_PRELOAD=" + library);
    // In a sanitizer build the clock library is loaded before the
    // sanitizer's run-time, which the sanitizer would otherwise refuse.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    env.push_back("FAKETIME=" + when);
    program = HUSKAL_DYNAMIC_BIN;
  }
  std::string commands() { return read_file(side / "record"); }

  RunResult run(RunOptions options = {}) {
    options.argv = {program};
    options.env = env;
    options.cwd = run_dir.path();
    return huskal::testing::run(options);
  }
};

TEST_F(Huskal, PlaysTheSlotTheClockGives) {
  std::string bytes = " Volume in drive C has no label\r\n\r\n";
  for (const char* name : {"A", "BB", "CCC", "DDDD", "EEEEE", "FFFFFF", "GGGGGGGG"}) {
    bytes += dos_line(name, "VOC") + dos_line(name, "WAV");
  }
  listing(bytes + dos_line("HOLD", "", "0"));
  at_clock("2026-12-20 08:15:58.49");  // seed 59: pick 3 of 7
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(commands(), "DIR > HOLD|\nVPLAY CCC     |\n");
  EXPECT_FALSE(exists(run_dir / "HOLD"));
}

TEST_F(Huskal, SixHundredNamesCanAllBeDrawn) {
  std::string bytes;
  for (int i = 1; i <= 600; ++i) {
    bytes += dos_line("N" + std::to_string(i), "VOC");
  }
  listing(bytes);
  at_clock("2026-12-20 12:34:56.20");  // state 0x15BAC3: pick 51 of 600
  EXPECT_EQ(run().exit_code, 0);
  EXPECT_EQ(commands(), "DIR > HOLD|\nVPLAY N51     |\n");
}

TEST_F(Huskal, NoVocsRedirectedIsExactly24Bytes) {
  listing(dos_line("README", "TXT") + dos_line("VOICE", "voc"));
  const RunResult result = run({.stdout_file = side / "out"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(read_file(side / "out"), "\aCan't find any VOCs!!\r\n");
  EXPECT_FALSE(exists(run_dir / "HOLD"));
  EXPECT_EQ(commands(), "DIR > HOLD|\n");
}

TEST_F(Huskal, No87ValueAtStartAndAfterEveryCommand) {
  listing("");
  env.push_back("NO87=  soft float");
  const RunResult result = run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "soft float\r\nsoft float\r\n\aCan't find any VOCs!!\r\n");
}

TEST_F(Huskal, FailuresReportAndEndWith255) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool listing;
    const char* message;
    bool hold_stays;
  };
  const Case cases[] = {
      {"no listing written", {}, false, "File not found", false},
      {"read-only listing", {"HOLD_MODE=0444"}, true, "Path/File access error", true},
      {"interpreter missing",
       {"COMSPEC=/nonexistent/interp"},
       true,
       "Illegal function call",
       false},
      {"only blanks after the last line", {}, true, "Input past end of file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(side / "record", "");
    std::remove((side / "listing").c_str());
    if (c.listing) {
      listing(std::string(c.what).starts_with("only") ? "X\r\n   " : "A\r\n");
    }
    // The first COMSPEC in the environment is the one that counts.
    std::vector<std::string> case_env = c.env;
    case_env.insert(case_env.end(), env.begin(), env.end());
    const RunResult result =
        huskal::testing::run({.argv = {HUSKAL_BIN}, .env = case_env, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 255);
    const std::string prefix =
        std::string("\r\n") + c.message + " in line No line number in module HUSKAL   at address ";
    EXPECT_TRUE(result.out.starts_with(prefix)) << result.out;
    EXPECT_EQ(result.out.size(), prefix.size() + 9 + 2) << "no key prompt when redirected";
    EXPECT_TRUE(result.out.ends_with("\r\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exists(dir / "HOLD"), c.hold_stays);
  }
}

TEST_F(Huskal, ThePlayersOutcomeNeverChangesTheRun) {
  listing(dos_line("BOOM", "VOC"));
  for (const char* code : {"0", "3", "127"}) {
    SCOPED_TRACE(code);
    write_file(side / "record", "");
    env.push_back(std::string("PLAYER_EXIT=") + code);
    EXPECT_EQ(run().exit_code, 0);
    EXPECT_EQ(commands(), "DIR > HOLD|\nVPLAY BOOM    |\n");
    env.pop_back();
  }
}

TEST_F(Huskal, InterruptKeysNeitherStopNorChangeTheRun) {
  // A hundred interrupt keys, spread over the listing and the player's run;
  // the stand-in interpreter keeps going through them, as a player that
  // handles Ctrl-C itself would.
  listing(dos_line("BOOM", "VOC"));
  env.push_back("LISTING_DELAY=0.5");
  env.push_back("PLAYER_DELAY=0.5");
  env.push_back("TRAP_KEYS=1");
  RunOptions options;
  options.own_process_group = true;
  const std::string record = side / "record";
  options.while_running = [record](int pid) {
    // The keys come once the run is under way: the listing command has
    // started, so the program's preparation is behind it.
    for (int wait = 0; wait < 500 && read_file(record).empty(); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(9));
      kill(-pid, i % 2 ? SIGQUIT : SIGINT);
    }
  };
  const RunResult result = run(options);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  // A key that reaches the player's stand-in before its trap is set may end
  // it unrecorded; the run goes on all the same.
  EXPECT_TRUE(commands().starts_with("DIR > HOLD|\n")) << commands();
  EXPECT_FALSE(exists(run_dir / "HOLD"));
}

TEST_F(Huskal, UndeliverableOutputLeavesTheExitCodeAsItIs) {
  using Output = RunOptions::Output;
  struct Case {
    const char* listing;
    int exit_code;
  };
  for (const Case& c : {Case{"", 0}, Case{nullptr, 255}}) {
    for (Output output : {Output::closed, Output::broken_pipe}) {
      SCOPED_TRACE(::testing::Message() << c.exit_code << " output " << int(output));
      std::remove((side / "listing").c_str());
      if (c.listing) {
        listing(c.listing);
      }
      const RunResult result = run({.output = output});
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.exit_code, c.exit_code);
    }
  }
}

// With no COMSPEC the suite's own interpreter lists the directory and
// starts the player found on PATH.
TEST(HuskalWithItsInterpreter, HandsThePlayerANameOfAVocFile) {
  TempDir dir;
  TempDir tools;
  write_file(tools / "vplay", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$RECORD\"\n", 0755);
  const char* files[] = {"boom.voc", "Bells.VOC", "a long name.voc", "notes.txt",
                         "VOC",      "con.voc",   "x.voc.txt"};
  for (const char* name : files) {
    write_file(dir / name, "data");
  }
  const std::vector<std::string> env = {"PATH=" + tools.path() + ":/usr/bin:/bin", "TZ=UTC",
                                        "RECORD=" + (tools / "record")};
  std::set<std::string> seen;
  for (int run = 0; run < 12 && seen.size() < 4; ++run) {
    const RunResult result =
        huskal::testing::run({.argv = {HUSKAL_BIN}, .env = env, .cwd = dir.path()});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(exists(dir / "HOLD"));
    seen.insert(read_file(tools / "record"));
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
  }
  // Every name handed over is the 8.3 base of one of the four VOC files.
  const std::set<std::string> names = {"BOOM|", "BELLS|", "ALONGN~1|", "CON~1|"};
  for (const std::string& name : seen) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  EXPECT_GE(seen.size(), 2u) << "the draw follows the clock";
}

// A name that begins with '-' is listed under an alias, so it reaches the
// real player as a name, never as an option, and the player finds the file
// by that alias.
TEST(HuskalWithItsInterpreter, PlaysNamesThatBeginWithADash) {
  std::vector<std::uint8_t> tone(400);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = i % 20 < 10 ? 0x60 : 0xA0;
  }
  vocwrite::VocWriter voc;
  voc.sound_data(vocwrite::time_constant(8000.0), vocwrite::Codec::pcm_u8, tone).terminator();
  const std::string vplay = VPLAY_BIN;
  const std::string bin = vplay.substr(0, vplay.rfind('/'));
  for (const char* name : {"-Q.VOC", "--.VOC"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    TempDir side;
    ASSERT_TRUE(vocwrite::write_file(dir / name, voc.bytes()));
    const RunResult reference = huskal::testing::run(
        {.argv = {vplay, "-q", "-o", side / "reference.wav", std::string("./") + name},
         .env = {"PATH=/usr/bin:/bin"},
         .cwd = dir.path()});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;

    const RunResult result = huskal::testing::run(
        {.argv = {HUSKAL_BIN},
         .env = {"PATH=" + bin + ":/usr/bin:/bin", "TZ=UTC",
                 "VPLAY_OUTPUT=" + (side / "played.wav"), "SDL_AUDIODRIVER=dummy",
                 "SDL_DISKAUDIOFILE=" + (side / "disk.raw")},
         .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(side / "played.wav"), read_file(side / "reference.wav")) << result.err;
    EXPECT_FALSE(exists(dir / "HOLD"));
  }
}

}  // namespace
}  // namespace huskal::testing
