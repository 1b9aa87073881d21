// Runs of the built vplay: the disk audio driver, name lookup, reports and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// Environment for a run that plays on SDL's disk driver into `disk_file`,
// without real-time pacing.
std::vector<std::string> disk_audio(const std::string& disk_file) {
  return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk_file, "SDL_DISKAUDIODELAY=0"};
}

// A file of 8-bit samples at 8,000 Hz whose decoded values are `value` * 256.
// A device with no rate of its own is opened at a standard rate such as
// this one, so it gets the samples as they are, not resampled.
Bytes tone(int value, std::size_t count) {
  return VocWriter()
      .sound_data(131, Codec::pcm_u8, Bytes(count, static_cast<std::uint8_t>(128 + value)))
      .terminator()
      .bytes();
}

// The samples the disk driver wrote, from the first sound on: the device may
// play silence before the first samples arrive and after the last.
std::vector<std::int16_t> heard(const std::string& disk_file) {
  std::vector<std::int16_t> samples = read_s16(disk_file);
  const auto first =
      std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; });
  return {first, samples.end()};
}

bool starts_with(const std::vector<std::int16_t>& all, const std::vector<std::int16_t>& part) {
  return all.size() >= part.size() && std::equal(part.begin(), part.end(), all.begin());
}

TEST(VplayPlays, TheDiskDriverGetsTheFilesSamples) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::int16_t> samples;
  };
  const Case cases[] = {
      {"8-bit mono",
       VocWriter().sound_data(131, Codec::pcm_u8, {0x81, 0x7F, 0xFF, 0x00}).terminator().bytes(),
       {256, -256, 32512, -32768}},
      {"16-bit stereo",
       VocWriter(0x0114)
           .new_sound_data(22050, 16, Channels::stereo, Codec::pcm_s16, {1, 0, 2, 0, 3, 0, 4, 0})
           .terminator()
           .bytes(),
       {1, 2, 3, 4}},
      {"4-bit ADPCM",
       VocWriter()
           .sound_data(131, Codec::adpcm4, {0x90, 0x77, 0x77, 0x88, 0x00})
           .terminator()
           .bytes(),
       {16 * 256, 23 * 256, 38 * 256, 68 * 256, 127 * 256, 123 * 256, 121 * 256, 122 * 256,
        122 * 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir audio;
    write_file(dir / "sound.voc", c.file);
    const RunResult run =
        run_program({VPLAY_PATH, "-q", "sound.voc"}, dir.path(), disk_audio(audio / "disk.raw"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::int16_t> got = heard(audio / "disk.raw");
    EXPECT_TRUE(starts_with(got, c.samples));
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(std::min(got.size(), c.samples.size())),
                            got.end(), [](std::int16_t s) { return s == 0; }));
  }
}

TEST(VplayPlays, SeveralNamesPlayOneAfterTheOther) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "one.voc", tone(1, 50));
  write_file(dir / "two.voc", tone(2, 50));
  const RunResult run =
      run_program({VPLAY_PATH, "one", "two"}, dir.path(), disk_audio(audio / "disk.raw"));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::int16_t> got = heard(audio / "disk.raw");
  got.erase(std::remove(got.begin(), got.end(), std::int16_t{0}), got.end());
  std::vector<std::int16_t> expected(50, 256);
  expected.insert(expected.end(), 50, 512);
  EXPECT_EQ(got, expected);
}

// Files of one format reach the device as one sound, not a sample of
// silence between them, and the last is heard to its end though a name
// after it finds nothing. Paced as a device is, so a file that came late
// would leave silence.
TEST(VplayPlays, FilesOfOneFormatFollowWithoutAGap) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "one.voc", tone(1, 4'000));
  write_file(dir / "two.voc", tone(2, 2'001));
  write_file(dir / "three.voc", tone(3, 3'999));
  const RunResult run =
      run_program({VPLAY_PATH, "-q", "one", "two", "three", "missing"}, dir.path(),
                  {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "vplay: missing: no such sound file\n");
  std::vector<std::int16_t> expected(4'000, 256);
  expected.insert(expected.end(), 2'001, 512);
  expected.insert(expected.end(), 3'999, 768);
  std::vector<std::int16_t> got = heard(audio / "disk.raw");
  ASSERT_TRUE(starts_with(got, expected))
      << "the first "
      << std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first -
             expected.begin()
      << " samples follow on";
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(expected.size()), got.end(),
                          [](std::int16_t s) { return s == 0; }));
}

TEST(VplayPlays, WithoutAnAudioDeviceSaysSoInOneLineWithAHint) {
  TempDir dir;
  write_file(dir / "sound.voc", tone(1, 10));
  const RunResult run =
      run_program({VPLAY_PATH, "sound"}, dir.path(), {"SDL_AUDIODRIVER=nosuchdriver"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err.rfind("vplay: no audio device: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("-o"), std::string::npos);
}

TEST(VplayPlays, CtrlCStopsPlaybackWithCode130) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "long.voc", tone(1, 60000));
  // With real-time pacing the six seconds of sound are still playing when the signal comes.
  const RunResult run = huskal::testing::run(
      {.argv = {VPLAY_PATH, "-q", "long"},
       .env = test_environment({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"}),
       .cwd = dir.path(),
       .capture = RunOptions::Capture::files,
       .signals = {{300, SIGINT}}});
  EXPECT_EQ(run.exit_code, 130) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(VplayPlays, AnEndlessRepeatPlaysUntilInterruptedOrItsLoops) {
  const Bytes file = VocWriter()
                         .repeat_start(0xFFFF)
                         .sound_data(131, Codec::pcm_u8, Bytes(100, 0x81))
                         .repeat_end()
                         .terminator()
                         .bytes();
  {
    SCOPED_TRACE("without --loops");
    TempDir dir;
    TempDir audio;
    write_file(dir / "loop.voc", file);
    const RunResult run =
        huskal::testing::run({.argv = {VPLAY_PATH, "-q", "loop"},
                              .env = test_environment(disk_audio(audio / "disk.raw")),
                              .cwd = dir.path(),
                              .capture = RunOptions::Capture::files,
                              .signals = {{300, SIGINT}}});
    EXPECT_EQ(run.exit_code, 130) << run.err;
    std::vector<std::int16_t> got = heard(audio / "disk.raw");
    EXPECT_GT(std::count(got.begin(), got.end(), std::int16_t{256}), 100 * 10);
  }
  {
    SCOPED_TRACE("--loops 3");
    TempDir dir;
    TempDir audio;
    write_file(dir / "loop.voc", file);
    const RunResult run = run_program({VPLAY_PATH, "-q", "--loops", "3", "loop"}, dir.path(),
                                      disk_audio(audio / "disk.raw"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::int16_t> got = heard(audio / "disk.raw");
    got.erase(std::remove(got.begin(), got.end(), std::int16_t{0}), got.end());
    EXPECT_EQ(got, std::vector<std::int16_t>(300, 256));
  }
}

// Which of the test files a name found: each holds its own sample value.
TEST(VplayFindsFiles, ByNameCaseAndAlias) {
  TempDir dir;
  write_file(dir / "boom.voc", tone(1, 10));
  write_file(dir / "a long name.voc", tone(2, 10));
  write_file(dir / "Bells.VOC", tone(3, 10));
  write_file(dir / "EXACT", tone(4, 10));
  write_file(dir / "EXACT.VOC", tone(5, 10));
  write_file(dir / "TAIL.VOC", tone(6, 10));
  // Folders that a listing shows with the extension VOC.
  std::filesystem::create_directory(dir / "bells.voc");
  std::filesystem::create_directory(dir / "drums.voc");
  std::filesystem::create_directory(dir / "my folder.voc");
  struct Case {
    const char* name;
    int value;  // 0: not found; -1: a folder (a file of the same name comes first)
  };
  // clang-format off
  const Case cases[] = {
      {"BOOM", 1},
      {"boom", 1},
      {"BOOM.VOC", 1},
      {"boom.voc", 1},
      {"ALONGN~1", 2},
      {"ALONGN~1.VOC", 2},
      {"BELLS", 3},
      {"EXACT", 4},
      {"TAIL", 6},
      {"MISSING", 0},
      {"ALONGN~2", 0},
      {"BOOM.WAV", 0},
      {"BELLS", 3},
      {"MYFOLD~1", -1},
      {"DRUMS", -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_program({VPLAY_PATH, "-o", "out.wav", c.name}, dir.path());
    if (c.value <= 0) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err, std::string("vplay: ") + c.name +
                             (c.value == 0 ? ": no such sound file\n" : ": is a directory\n"));
      continue;
    }
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const SoundFile got = read_sound_file(dir / "out.wav");
    ASSERT_FALSE(got.samples.empty());
    EXPECT_EQ(got.samples[0], c.value * 256);
  }
}

TEST(VplayReports, ExitCodesAndMessages) {
  Bytes truncated = tone(1, 100);
  truncated.resize(truncated.size() - 40);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // the start of standard error
    std::string out;  // the start of standard output
  };
  const Case cases[] = {
      {"no name", {}, 2, "vplay: no sound file named (try 'vplay --help')\n", ""},
      {"unknown option",
       {"-o", "x.wav", "--bogus", "good"},
       2,
       "vplay: unknown option '--bogus' (try 'vplay --help')\n",
       ""},
      {"bad rate", {"-o", "x.wav", "--rate", "0", "good"}, 2, "vplay: --rate needs", ""},
      {"bad loops", {"--loops", "x", "good"}, 2, "vplay: --loops needs", ""},
      {"-o with two names", {"-o", "x.wav", "good", "good"}, 2, "vplay: --output writes one", ""},
      {"help", {"--help"}, 0, "", "Usage: vplay"},
      {"version", {"--version"}, 0, "", "vplay (huskal) "},
      {"not a VOC file",
       {"-o", "x.wav", "text.voc"},
       1,
       "vplay: text.voc: offset 0: not a VOC file\n",
       ""},
      {"a truncated file plays with a warning",
       {"-o", "x.wav", "cut"},
       0,
       "vplay: cut: offset 26: block cut short",
       ""},
      {"unknown extension", {"-o", "x.mp9", "good"}, 1, "vplay: x.mp9: no sound file format", ""},
      {"one missing name of two",
       {"-q", "good", "missing"},
       1,
       "vplay: missing: no such sound file\n",
       ""},
      {"export over the file being read",
       {"-o", "voc.wav", "voc.wav"},
       1,
       "vplay: voc.wav: writing it would destroy the sound being read\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "good.voc", tone(1, 10));
    write_file(dir / "cut.voc", truncated);
    write_file(dir / "text.voc", Bytes(100, 'x'));
    write_file(dir / "voc.wav", tone(1, 10));
    std::vector<std::string> argv{VPLAY_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = run_program(argv, dir.path(), {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
    if (!run.err.empty()) {
      EXPECT_EQ(run.err.back(), '\n');
    }
    if (c.exit_code == 2) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
  }
}

// What vplay prints is its result: lost, it is a failure, said on standard error.
TEST(VplayReports, OutputThatCannotBeWrittenIsAFailure) {
  const std::string full = "vplay: standard output: the disk is full\n";
  const std::string closed = "vplay: standard output is closed\n";
  struct Case {
    const char* command;
    std::string err;
  };
  const Case cases[] = {
      {"V --info good > /dev/full", full},
      {"V --info --json good > /dev/full", full},
      {"V --help > /dev/full", full},
      {"V --version > /dev/full", full},
      {"V --list-devices > /dev/full", full},
      {"V --info good >&-", closed},
      {"V --help >&-", closed},
      {"V -q -o - -t wav good >&-", closed},
      {"VPLAY_OUTPUT=- V -q -t wav good >&-", closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    write_file(dir / "good.voc", tone(1, 10));
    const RunResult run = run_shell(c.command, VPLAY_PATH, dir.path(), {"SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

// A name may hold any byte; a line that shows it must not pass on a control
// sequence (a cleared screen, a new window title) or a change of direction.
TEST(VplayReports, NamesAreShownWithTheirControlCharactersVisible) {
  struct Case {
    std::vector<std::string> args;
    const char* locale;
    std::string err;  // the start of standard error
    std::string out;  // the start of standard output
  };
  const Case cases[] = {
      {{"x\x1b[2J"}, "C", "vplay: x^[[2J: no such sound file\n", ""},
      {{"t\x1b]0;T\a.voc"}, "C", "vplay: t^[]0;T^G.voc: offset 0: not a VOC file", ""},
      {{"c\xc2\x9b"
        "2J\xe2\x80\xaeq"},
       "C.UTF-8",
       "vplay: c\\xC2\\x9B2J\\xE2\\x80\\xAEq: no such sound file\n",
       ""},
      {{"-o", "o\x1b[2J.mp9", "good"}, "C", "vplay: o^[[2J.mp9: no sound file format", ""},
      {{"--info", "g\x1b[2J.voc"}, "C", "", "g^[[2J.voc: VOC version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err + c.out);
    TempDir dir;
    write_file(dir / "good.voc", tone(1, 10));
    write_file(dir / "g\x1b[2J.voc", tone(1, 10));
    write_file(dir / "t\x1b]0;T\a.voc", Bytes(100, 'x'));
    std::vector<std::string> argv{VPLAY_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult run = run_program(argv, dir.path(), {std::string("LC_ALL=") + c.locale});
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  }
}

// Sound files of other formats are known by their content, not their name:
// what vplay writes plays back as the sound it was written from, a WAV file
// named .voc plays, and --info describes each as libsndfile reads it. A
// stream on standard input stays VOC, and a name without extension still
// finds NAME.VOC first.
TEST(VplayPlays, SoundFilesOfOtherFormatsPlayExportAndShow) {
  TempDir dir;
  TempDir audio;
  write_file(dir / "tone.voc", tone(3, 300));
  write_file(dir / "other.voc", tone(5, 100));
  const std::vector<std::int16_t> tone_samples(300, 3 * 256);
  struct Case {
    const char* command;  // makes sound.* from tone.voc
    const char* name;
  };
  const Case cases[] = {
      {"V -q -o sound.wav tone.voc", "sound.wav"},
      {"V -q -o sound.flac tone.voc", "sound.flac"},
      {"V -q -o sound.aiff tone.voc", "sound.aiff"},
      {"V -q -o x.wav tone.voc && mv x.wav sound.voc", "sound.voc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(run_shell(c.command, VPLAY_PATH, dir.path()).exit_code, 0);
    const RunResult run =
        run_program({VPLAY_PATH, "-q", c.name}, dir.path(), disk_audio(audio / "disk.raw"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::int16_t> got = heard(audio / "disk.raw");
    got.erase(std::remove(got.begin(), got.end(), std::int16_t{0}), got.end());
    EXPECT_EQ(got, tone_samples);
    // Written back, an 8-bit WAV file is the same file again.
    const RunResult back = run_program({VPLAY_PATH, "-q", "-o", "back.wav", c.name}, dir.path());
    EXPECT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(read_sound_file(dir / "back.wav").samples, tone_samples);
  }
  ASSERT_EQ(run_shell("V -q -o a.wav tone.voc && V -q -o b.wav a.wav && cmp a.wav b.wav",
                      VPLAY_PATH, dir.path())
                .exit_code,
            0);

  const RunResult info = run_program({VPLAY_PATH, "--info", "sound.flac"}, dir.path());
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_EQ(info.out.rfind("sound.flac: FLAC (Free Lossless Audio Codec), Signed 8 bit PCM, "
                           "8000 Hz, mono, 300 frames (0.038 s)\n",
                           0),
            0u)
      << info.out;
  const RunResult json = run_shell(
      "V --info --json sound.wav | python3 -c 'import json, sys\n"
      "d = json.loads(sys.stdin.readline())\n"
      "f = d[\"sound_file\"]\n"
      "print(f[\"format\"], f[\"rate_hz\"], f[\"channels\"], f[\"frames\"], "
      "d[\"header\"], d[\"totals\"][\"frames\"], d[\"error\"])'",
      VPLAY_PATH, dir.path());
  EXPECT_EQ(json.out, "WAV (Microsoft) 8000 1 300 None 300 None\n") << json.err;

  // A regular file on standard input is read as its content says; a stream stays VOC.
  EXPECT_EQ(
      run_shell("V -q -o fed.wav - < a.wav && cmp fed.wav a.wav", VPLAY_PATH, dir.path()).exit_code,
      0);
  const RunResult piped =
      run_shell("cat a.wav | V -q -", VPLAY_PATH, dir.path(), disk_audio(audio / "disk.raw"));
  EXPECT_EQ(piped.exit_code, 1);
  EXPECT_EQ(piped.err, "vplay: standard input: offset 0: not a VOC file\n");

  // "other" means other.voc, not other.wav.
  ASSERT_EQ(run_shell("V -q -o other.wav tone.voc", VPLAY_PATH, dir.path()).exit_code, 0);
  const RunResult named =
      run_program({VPLAY_PATH, "-q", "other"}, dir.path(), disk_audio(audio / "disk.raw"));
  EXPECT_EQ(named.exit_code, 0) << named.err;
  std::vector<std::int16_t> got = heard(audio / "disk.raw");
  got.erase(std::remove(got.begin(), got.end(), std::int16_t{0}), got.end());
  EXPECT_EQ(got, std::vector<std::int16_t>(100, 5 * 256));
}

TEST(VplayWithHuskal, PlaysTheOneVocFileOfADirectory) {
#ifndef HUSKAL_PATH
  GTEST_SKIP() << "huskal is not part of this build";
#else
  TempDir dir;
  TempDir audio;
  write_file(dir / "boom.voc", tone(7, 200));
  write_file(dir / "notes.txt", "hi");
  const std::string vplay = VPLAY_PATH;
  std::vector<std::string> env = disk_audio(audio / "disk.raw");
  env.push_back("PATH=" + vplay.substr(0, vplay.find_last_of('/')) + ":/usr/bin:/bin");
  const RunResult run = run_program({HUSKAL_PATH}, dir.path(), env);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  std::vector<std::int16_t> got = heard(audio / "disk.raw");
  got.erase(std::remove(got.begin(), got.end(), std::int16_t{0}), got.end());
  EXPECT_EQ(got, std::vector<std::int16_t>(200, 7 * 256));
#endif
}

}  // namespace
