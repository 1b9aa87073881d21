// The whole run over the fake platform: the scan, the pick, the player command and the report.
#include "picker/program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "run_with_fake.hpp"
#include "support/failing_allocator.hpp"

namespace huskal::picker {
namespace {

using testing::FakeDos;

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range is checked after
// rounding, not before: -32768.5 rounds to -32768 and fits, while 32767.5 rounds to 32768 and is
// refused.
TEST(ToSlot, RoundsHalfToEvenAndRefusesWhatDoesNotFit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const std::pair<float, std::optional<std::int16_t>> cases[] = {
      {1.0f, 1},
      {2.5f, 2},
      {3.5f, 4},
      {-0.5f, 0},
      {32767.0f, 32767},
      {32767.5f, std::nullopt},
      {-32768.0f, -32768},
      {-32768.5f, -32768},
      {-32769.0f, std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
  };
  // clang-format on
  for (const auto& [value, slot] : cases) {
    EXPECT_EQ(to_slot(value), slot) << value;
  }
}

// Characters are counted from 1, so the match covers indexes 9 to 11. It is exact in case, ignores
// whatever stands before or after, and fails for a field shorter than twelve characters.
TEST(IsVocField, ComparesCharactersTenToTwelve) {
  const std::pair<const char*, bool> cases[] = {
      {"BOOM     VOC", true},
      {"BOOM     VOC        12", true},
      {"BOOM     VO", false},
      {"BOOM     voc", false},
      {"BOOM", false},
      {"", false},
      {"HOLD              0", false},
      {"123456789VOC", true},
      {"12345678 VOCX", true},
  };
  for (const auto& [field, match] : cases) {
    EXPECT_EQ(is_voc_field(field), match) << field;
  }
}

// Padding the name to nine characters puts the extension at character 10, where is_voc_field
// looks. The second resize fills up an empty or short extension so that the size and date keep
// their columns.
std::string file_line(std::string_view base, std::string_view ext) {
  std::string line(base);
  line.resize(9, ' ');
  line += ext;
  line.resize(12, ' ');
  return line + "        12,345 12-20-26  10:00p\r\n";
}

// A fake interpreter: "DIR > HOLD" writes the listing; other commands are
// only recorded.
struct WholeRun {
  // The program's state is kept here rather than inside go(), so a test can look at the count, the
  // pick and the name table after the run, even one that ended with a report.
  FakeDos dos;
  Program program;
  std::optional<int> exit_code;

  // The handler holds its own copy of the listing and reaches the fake through its parameter.
  // Capturing this instead would break the test that assigns a temporary WholeRun over an existing
  // one, as the handler would then point at the dead temporary.
  explicit WholeRun(std::string listing) {
    dos.on_execute = [listing](FakeDos& d, const FakeDos::Launch& launch) {
      if (launch.args.size() == 2 && launch.args[1] == "DIR > HOLD") {
        d.files["HOLD"] = {listing};
      }
    };
  }
  void go() {
    exit_code =
        testing::run_with_fake(dos, [&](runtime::Runtime& rt) { run_program(rt, program); });
  }
  // The command line is the second argument of each launch; at() throws if a launch has fewer,
  // which fails the test instead of reading past the end.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& launch : dos.launches) {
      out.push_back(launch.args.at(1));
    }
    return out;
  }
};

const std::string heading = " Volume in drive C has no label\r\n Directory of C:\\SOUNDS\r\n\r\n";

TEST(Program, SevenVocLinesHandThePlayerTheDrawnSlot) {
  const char* names[] = {"A", "BB", "CCC", "DDDD", "EEEEE", "FFFFFFFF", "G"};
  std::string listing = heading + file_line(".", "") + file_line("HOLD", "");
  for (const char* name : names) {
    // Each name also appears as a TXT file, so a count of 7 shows that the extension decides and
    // that no name is counted twice.
    listing += file_line(name, "VOC") + file_line(name, "TXT");
  }
  listing += "        7 file(s)        86,415 bytes\r\n";

  // 12:34:56.20 gives pick 1 of 7; 08:15:58.49 gives 3; 10:15:59.62 gives 2.
  const std::pair<platform::ClockReading, std::string> cases[] = {
      {{12, 34, 56, 20}, "VPLAY A       "},
      {{8, 15, 58, 49}, "VPLAY CCC     "},
      {{10, 15, 59, 62}, "VPLAY BB      "},
  };
  // The pick is the whole part of r * 7, plus 1. Second 56 seeds with 57 and r is about 0.0849, so
  // 0.59 gives 1; second 58 gives 0.3505, so 2.45 gives 3; 59.62 rounds up to second 00, whose r
  // of 0.1516 makes 1.06 and gives 2.
  for (const auto& [clock, command] : cases) {
    SCOPED_TRACE(command);
    WholeRun run(listing);
    // The draw reads the clock again; its value does not change the pick.
    run.dos.clock = {clock, {1, 2, 3, 4}};
    run.go();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.program.voc_count, 7.0f);
    EXPECT_EQ(run.commands(), (std::vector<std::string>{"DIR > HOLD", command}));
    // Six characters of "VPLAY " and a name padded to eight.
    EXPECT_EQ(command.size(), 14u);
    EXPECT_FALSE(run.dos.files.contains("HOLD"));
    EXPECT_TRUE(run.dos.out.empty());
  }
}

TEST(Program, OneVocLineAlwaysGivesSlotOne) {
  // The sixty seconds cover every seed the clock can give. As r stays below 1, the whole part of r
  // * 1 is 0 and the pick is 1.
  for (int second = 0; second < 60; ++second) {
    WholeRun run(file_line("ONLY", "VOC"));
    run.dos.clock = {{0, 0, second, 0}};
    run.go();
    EXPECT_EQ(run.program.pick, 1.0f);
    EXPECT_EQ(run.commands().back(), "VPLAY ONLY    ");
  }
}

TEST(Program, NoVocLineRingsAndReportsThenEndsNormally) {
  // An empty listing and one whose lines all fail the match must end alike, with HOLD closed and
  // deleted although no player is started.
  for (std::string listing : {std::string(), heading + file_line("README", "TXT")}) {
    WholeRun run(listing);
    run.dos.stdout_info = {false, false, false};
    run.go();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.dos.out, "\aCan't find any VOCs!!\r\n");
    EXPECT_EQ(run.program.pick, 0.0f);
    EXPECT_EQ(run.commands(), std::vector<std::string>{"DIR > HOLD"});
    EXPECT_FALSE(run.dos.files.contains("HOLD"));
    EXPECT_TRUE(run.dos.open_files.empty());
  }
}

TEST(Program, EveryMatchIsKeptPastTheTableSize) {
  std::string listing;
  for (int i = 0; i < 600; ++i) {
    listing += file_line("N" + std::to_string(i), "VOC");
  }
  WholeRun run(listing);
  run.go();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.program.voc_count, 600.0f);
  // Slots are filled from 1, so slot n holds the name numbered n - 1, and slot 0 stays empty.
  EXPECT_EQ(run.program.voc_names[512], "N511    ");
  EXPECT_EQ(run.program.voc_names[600], "N599    ");
  EXPECT_EQ(run.program.voc_names[0], "");
}

TEST(Program, MatchesPastTheLargestSlotAreNeitherStoredNorCounted) {
  std::string listing;
  // This is 33 lines more than the largest 16-bit slot, 32767. With the unused slot 0 the table
  // ends at 32768 entries, and the run still finishes normally.
  for (int i = 0; i < 32800; ++i) {
    listing += "X        VOC\r\n";
  }
  WholeRun run(listing);
  run.go();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.program.voc_count, 32767.0f);
  EXPECT_EQ(run.program.voc_names.size(), 32768u);
}

TEST(Program, NoListingAfterTheCommandIsFileNotFound) {
  WholeRun run("");
  // Without the handler the launch still succeeds but writes no HOLD, so the open is the first
  // step to fail.
  run.dos.on_execute = nullptr;
  run.go();
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_TRUE(run.dos.out.starts_with(testing::report_prefix("File not found")));
}

// Several steps share a message, such as the end test and the close, so only the address tells
// them apart. Each case lets the earlier steps succeed, and the addresses rise in the order the
// run reaches them.
TEST(Program, EachFailingCallReportsAnAddressOfItsOwn) {
  struct Case {
    const char* what;
    std::function<void(WholeRun&)> arrange;
    const char* report;
  };
  const Case cases[] = {
      {"listing command not started",
       [](WholeRun& run) { run.dos.launch_result = {platform::LaunchOutcome::not_started}; },
       "Illegal function call in line No line number in module HUSKAL   at address 1A2F:0074"},
      {"open", [](WholeRun& run) { run.dos.on_execute = nullptr; },
       "File not found in line No line number in module HUSKAL   at address 1A2F:0083"},
      {"end test",
       [](WholeRun& run) {
         run.dos.read_faults[1] = platform::Refusal{platform::DosCode::access_denied};
       },
       "Path/File access error in line No line number in module HUSKAL   at address 1A2F:0092"},
      {"field read", [](WholeRun& run) { run = WholeRun("X\r\n  "); },
       "Input past end of file in line No line number in module HUSKAL   at address 1A2F:00A1"},
      {"close",
       [](WholeRun& run) {
         run.dos.close_fault = platform::Refusal{platform::DosCode::access_denied};
       },
       "Path/File access error in line No line number in module HUSKAL   at address 1A2F:0106"},
      {"delete",
       [](WholeRun& run) {
         run.dos.remove_fault = platform::Refusal{platform::DosCode::file_not_found};
       },
       "File not found in line No line number in module HUSKAL   at address 1A2F:0115"},
      {"player command not started",
       [](WholeRun& run) {
         // The launch result is changed only once the player is launched. Set before the run, it
         // would stop the listing command and report 0074 instead. This handler replaces the
         // constructor's, so it must write HOLD itself.
         run.dos.on_execute = [](FakeDos& d, const FakeDos::Launch& launch) {
           if (launch.args[1] == "DIR > HOLD") {
             d.files["HOLD"] = {file_line("BOOM", "VOC")};
           } else {
             d.launch_result = {platform::LaunchOutcome::not_started};
           }
         };
       },
       "Illegal function call in line No line number in module HUSKAL   at address 1A2F:0193"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One match is needed for the run to get as far as the player command.
    WholeRun run(file_line("BOOM", "VOC"));
    c.arrange(run);
    run.go();
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.dos.out,
              "\r\n" + std::string(c.report) + "\r\n\r\nHit any key to return to system\r\n");
  }
}

TEST(Program, NoRoomToGrowTheNameTableIsOutOfMemory) {
  std::string listing;
  for (int i = 0; i < 600; ++i) {
    // At 14 bytes a line the listing takes 8,400 bytes, well under the failing size below.
    listing += "X        VOC\r\n";
  }
  WholeRun run(listing);
  // With this setting the report ends without the key prompt that the previous test expects.
  run.dos.stdout_info = {};
  run.dos.out.reserve(4096);
  {
    // The table of 513 slots is 16 KiB; the listing and its fields are less.
    testing::FailAllocations fail({.at_least_bytes = 18000});
    run.go();
    // Exactly one failure means that reporting the error asks for no large block of its own.
    EXPECT_EQ(fail.failed(), 1);
  }
  EXPECT_EQ(run.exit_code, 255);
  EXPECT_EQ(run.dos.out,
            "\r\nOut of memory in line No line number in module HUSKAL   at address 1A2F:00E4\r\n");
  // The count is raised before the table grows, so it already includes the match for slot 513,
  // which found no room.
  EXPECT_EQ(run.program.voc_count, 513.0f);
  // The run stops during the scan, before the step that deletes HOLD.
  EXPECT_TRUE(run.dos.files.contains("HOLD"));
}

TEST(Program, LeadingBlanksShiftTheColumns) {
  // The field starts at its first non-blank byte, so a line of blanks and
  // "VOC" holds no name field, while one indented by three finds "VOC" at 10.
  WholeRun run("         VOC\r\n   ABCDEFGHIVOC\r\n");
  run.go();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.program.voc_count, 1.0f);
  EXPECT_EQ(run.commands().back(), "VPLAY ABCDEFGH");
}

}  // namespace
}  // namespace huskal::picker
