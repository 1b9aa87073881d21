// Runs of the built vplay that convert many files into one folder: names,
// failures, shared and existing outputs, the batch line and interruptions.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;
namespace fs = std::filesystem;

// Builds small VOC files in a temporary directory, runs vplay there as a separate process, and
// checks how it ended, what it said and which files it left. sound makes the inputs, vplay_run
// starts the program and names_in lists the outcome; the tests that need a terminal or a signal
// call huskal::testing::run themselves. Some tests run vplay several times in one directory, so a
// later run meets the files of an earlier one and the order of the runs matters.
const std::string vplay = VPLAY_PATH;

// Makes a one-block VOC file. The time constant 156 stands for 1000000 / (256 - 156) = 10000 Hz,
// so 1000 frames last 0.1 s; the durations expected below rest on this. Different steps give files
// of different content.
Bytes sound(std::size_t frames, unsigned step) {
  Bytes data(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // The ramp wraps at 256: with step 3, frame 100 holds 300 - 256 = 44.
    data[i] = static_cast<std::uint8_t>(i * step);
  }
  return VocWriter().sound_data(156, Codec::pcm_u8, data).terminator().bytes();
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  // A missing folder gives an empty list, since directory_iterator would throw.
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
  }
  // Directory order is unspecified, so the names are sorted for comparison. Capitals sort first,
  // which is why LOUD.wav leads the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult vplay_run(const std::string& directory, std::vector<std::string> args) {
  // The program's own path has to come first in the argument list.
  args.insert(args.begin(), vplay);
  return run_program(args, directory);
}

// The 1000, 2000 and 3000 frames make 6000 in all, 0.6 s at 10000 Hz, as the summary line says.
// The output takes the spelling of the file on disk: sub/loud becomes LOUD.wav.
TEST(VplayFolder, WritesEachNameIntoTheFolderAsASingleExportWould) {
  TempDir dir;
  fs::create_directory(dir.path() + "/sub");
  write_file(dir.path() + "/a.voc", sound(1000, 3));
  write_file(dir.path() + "/b.voc", sound(2000, 5));
  write_file(dir.path() + "/sub/LOUD.VOC", sound(3000, 7));
  fs::create_directory(dir.path() + "/there");
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      // Made when missing, names found as the player finds them, wav by default.
      {{"-o", "new/", "a", "b.voc", "sub/loud"}, "new", {"LOUD.wav", "a.wav", "b.wav"}},
      // A folder that is there needs no "/"; -t names the format and the extension.
      {{"-o", "there", "-t", "flac", "-j", "2", "a", "b.voc", "sub/LOUD.VOC"},
       "there",
       {"LOUD.flac", "a.flac", "b.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const RunResult run = vplay_run(dir.path(), c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // args[1] is the folder as typed, so the message keeps the closing / of "new/" and adds none
    // to "there".
    EXPECT_EQ(run.err, "vplay: 3 of 3 files converted into " + c.args[1] + ", 0:00.6 of sound\n");
    EXPECT_EQ(names_in(dir.path() + "/" + c.folder), c.written);
  }
  // Each file holds what a single export of its input holds.
  ASSERT_EQ(vplay_run(dir.path(), {"-q", "-o", "single.flac", "sub/LOUD.VOC"}).exit_code, 0);
  EXPECT_EQ(read_sound_file(dir.path() + "/there/LOUD.flac").samples,
            read_sound_file(dir.path() + "/single.flac").samples);
  // Without --rate the frames are carried over one for one.
  EXPECT_EQ(read_sound_file(dir.path() + "/new/b.wav").samples.size(), 2000u);
}

TEST(VplayFolder, AnInputThatFailsIsSaidAndTheRestGoOn) {
  TempDir dir;
  write_file(dir.path() + "/good.voc", sound(1000, 3));
  write_file(dir.path() + "/bad.voc", {'n', 'o', 't', ' ', 'v', 'o', 'c'});
  // The missing name is reported first although bad comes before it on the command line: messages
  // do not follow the order of the arguments. One failure is enough for exit code 1, yet good is
  // still converted.
  const RunResult run = vplay_run(dir.path(), {"-o", "out/", "bad", "missing", "good"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "vplay: missing: no such sound file\n"
            "vplay: bad: offset 0: not a VOC file: only 7 bytes\n"
            "vplay: 1 of 3 files converted into out/, 0:00.1 of sound; 2 failed\n");
  // No file, and no temporary file, for what failed.
  EXPECT_EQ(names_in(dir.path() + "/out"), std::vector<std::string>{"good.wav"});
}

TEST(VplayFolder, SharedAndExistingOutputsNeverOverwrittenUnasked) {
  TempDir dir;
  fs::create_directory(dir.path() + "/sub");
  write_file(dir.path() + "/a.voc", sound(1000, 3));
  write_file(dir.path() + "/sub/a.voc", sound(1000, 5));
  write_file(dir.path() + "/b.voc", sound(1000, 7));
  // Two inputs for one output: refused before anything is written, the folder included.
  const RunResult shared = vplay_run(dir.path(), {"-o", "out/", "a.voc", "b.voc", "sub/a.voc"});
  EXPECT_EQ(shared.exit_code, 1);
  EXPECT_EQ(shared.err,
            "vplay: out/a.wav: would be written from a.voc and sub/a.voc; nothing was written\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/out"));

  fs::create_directory(dir.path() + "/out");
  // Four bytes that are no WAV file, so that any rewrite would show when they are read back.
  write_file(dir.path() + "/out/a.wav", {'k', 'e', 'p', 't'});
  const RunResult kept = vplay_run(dir.path(), {"-o", "out/", "a.voc", "b.voc"});
  // Keeping an existing file is no failure: the exit code stays 0.
  EXPECT_EQ(kept.exit_code, 0);
  EXPECT_EQ(kept.err,
            "vplay: out/a.wav: there already; kept (--force replaces it)\n"
            "vplay: 1 of 2 files converted into out/, 0:00.1 of sound; 1 kept as they were\n");
  EXPECT_EQ(read_bytes(dir.path() + "/out/a.wav"), (Bytes{'k', 'e', 'p', 't'}));
  // With -q nothing but errors is said.
  const RunResult quiet = vplay_run(dir.path(), {"-q", "-o", "out/", "a.voc", "b.voc"});
  // By now b.wav is there too, from the run before, so both outputs are kept and neither is
  // mentioned.
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, "");
  // A format that holds no loops is refused once, for the whole batch.
  const RunResult loops = vplay_run(dir.path(), {"--keep-loops", "-t", "flac", "-o", "out/", "b"});
  EXPECT_EQ(loops.exit_code, 1);
  EXPECT_EQ(
      loops.err,
      "vplay: out/: FLAC files hold no loops (--keep-loops writes them into WAV and AIFF files); "
      "nothing was written\n");
  const RunResult forced = vplay_run(dir.path(), {"-q", "--force", "-o", "out/", "a.voc"});
  EXPECT_EQ(forced.exit_code, 0);
  // Reading 1000 samples proves the replacement, as the four bytes kept until now hold no sound.
  EXPECT_EQ(read_sound_file(dir.path() + "/out/a.wav").samples.size(), 1000u);
}

TEST(VplayFolder, OnATerminalOneLineShowsTheBatch) {
  TempDir dir;
  std::vector<std::string> args{vplay, "-o", "out/", "-j", "1"};
  // Four files of 50000 frames at 10000 Hz last 5 s each, which gives the 0:20.0 of the last line.
  for (int i = 0; i < 4; ++i) {
    const std::string name = "s" + std::to_string(i) + ".voc";
    write_file(dir.path() + "/" + name, sound(50'000, 3));
    args.push_back(name);
  }
  const RunResult shown = huskal::testing::run(
      {.argv = args, .env = test_environment(), .cwd = dir.path(), .terminal = Terminal{}});
  EXPECT_EQ(shown.exit_code, 0) << shown.out;
  // Only fixed fragments of the progress line are looked for, because its counts and times depend
  // on how fast the run goes.
  EXPECT_NE(shown.out.find(" of 4 files, "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" of sound, "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(" left"), std::string::npos) << shown.out;
  // The terminal turns "\n" into "\r\n", and what vplay says arrives in out here, not in err.
  EXPECT_NE(shown.out.find("vplay: 4 of 4 files converted into out/, 0:20.0 of sound\r\n"),
            std::string::npos)
      << shown.out;
  args.insert(args.begin() + 1, "-q");
  // Without this the second run would find its four outputs there and convert nothing, so its
  // silence would say little about the progress line.
  fs::remove_all(dir.path() + "/out");
  const RunResult quiet = huskal::testing::run(
      {.argv = args, .env = test_environment(), .cwd = dir.path(), .terminal = Terminal{}});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(VplayFolder, AStopKeepsFinishedFilesAndRemovesTheOneUnderWay) {
  TempDir dir;
  write_file(dir.path() + "/first.voc", sound(1000, 3));
  write_file(dir.path() + "/second.voc", sound(1000, 5));
  // Without end, played 4e9 times and resampled: still being written when the signal comes.
  write_file(dir.path() + "/long.voc", VocWriter()
                                           .repeat_start(0xFFFF)
                                           .sound_data(156, Codec::pcm_u8, Bytes(10'000, 0x90))
                                           .repeat_end()
                                           .terminator()
                                           .bytes());
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    // Outputs left by the previous signal would be kept instead of converted, so each round starts
    // without the folder.
    fs::remove_all(dir.path() + "/out");
    // Sent to the batch alone, which passes it on to the conversion under way.
    const RunResult run =
        huskal::testing::run({.argv = {vplay, "-o", "out/", "-j", "1", "--rate", "1000", "--loops",
                                       "4000000000", "first", "second", "long"},
                              .env = test_environment(),
                              .cwd = dir.path(),
                              .capture = RunOptions::Capture::files,
                              .signals = {{1000, signal_number}}});
    // The process must end by the signal itself, not by an ordinary exit, so that its caller can
    // tell it was interrupted.
    EXPECT_EQ(run.signal, signal_number);
    EXPECT_EQ(run.err, "vplay: out/long.wav: interrupted; no file was written\n");
    // The exact list also rules out a partial long.wav or a temporary file left behind.
    EXPECT_EQ(names_in(dir.path() + "/out"), (std::vector<std::string>{"first.wav", "second.wav"}));
    // 1000 frames at 10000 Hz last 0.1 s, which is 100 samples after resampling. The huge --loops
    // count does not lengthen a sound that has no repeat block.
    EXPECT_EQ(read_sound_file(dir.path() + "/out/second.wav").samples.size(), 100u);  // at 1000 Hz
  }
}

}  // namespace
