// Runs of the built vplay: --volume, --start and --length on crafted files,
// exported and played, and Ctrl-C on a list of files.
#include <gtest/gtest.h>

#include <algorithm>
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

// 8-bit samples at 10,000 Hz: 256, 512, ... 20 * 256.
Bytes ramp_file() {
  Bytes data;
  for (int i = 1; i <= 20; ++i) {
    // Unsigned 8-bit samples have their middle at 128, so 128 + i decodes to i * 256 in 16 bits.
    data.push_back(static_cast<std::uint8_t>(128 + i));
  }
  // Time constant 156 stands for 1,000,000 / (256 - 156) = 10,000 Hz, so one sample lasts 0.0001
  // s.
  return VocWriter().sound_data(156, Codec::pcm_u8, data).terminator().bytes();
}

// The part of ramp_file() expected in 16 bits, counted from 1: ramp(6, 15) is 1536 up to 5120,
// what remains after five samples are skipped.
std::vector<std::int16_t> ramp(int first, int count) {
  std::vector<std::int16_t> samples;
  for (int i = first; i < first + count; ++i) {
    samples.push_back(static_cast<std::int16_t>(i * 256));
  }
  return samples;
}

// A file, the options it is played or written with, and the samples expected.
struct Case {
  const char* name;
  Bytes file;
  // Each element is one argument and no shell splits them, so a value is either an element of its
  // own or joined to its option by an equals sign.
  std::vector<std::string> options;
  std::vector<std::int16_t> samples;
};

TEST(PlayingOptions, ExportTheSamplesExpected) {
  // 256, 16384, 32512 and -32768: small, loud, the largest and the smallest.
  const Bytes loud =
      VocWriter().sound_data(156, Codec::pcm_u8, {0x81, 0xC0, 0xFF, 0x00}).terminator().bytes();
  // Gains round to the nearest sample and clip at the 16-bit limits. 6dB is a factor of 1.99526:
  // 256 becomes 510.8, so 511, and 32512 would pass 32767 and stops there. In "all three", the
  // start skips one sample, the length keeps 512 and 768, and the volume halves them.
  const Case cases[] = {
      {"--volume 2 clips", loud, {"--volume", "2"}, {512, 32767, 32767, -32768}},
      {"--volume 6dB clips", loud, {"--volume=6dB"}, {511, 32690, 32767, -32768}},
      {"--volume -6dB", loud, {"--volume=-6dB"}, {128, 8211, 16295, -16423}},
      {"--volume 0", loud, {"--volume", "0"}, {0, 0, 0, 0}},
      {"--start", ramp_file(), {"--start", "0.0005"}, ramp(6, 15)},
      {"--length", ramp_file(), {"--length", "0.0003"}, ramp(1, 3)},
      {"--start and --length",
       ramp_file(),
       {"--start", "0.001", "--length", "0.0005"},
       ramp(11, 5)},
      {"all three",
       ramp_file(),
       {"--start", "0.0001", "--length", "0.0002", "--volume", "0.5"},
       {256, 384}},
      {"--length beyond the end", ramp_file(), {"--length", "9"}, ramp(1, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so out.wav can't be left over from the case before.
    TempDir dir;
    write_file(dir / "in.voc", c.file);
    std::vector<std::string> argv{VPLAY_PATH, "-q", "-o", "out.wav"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("in.voc");
    const RunResult run = run_program(argv, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_sound_file(dir / "out.wav").samples, c.samples);
  }
}

// The sound lasts 20 samples, or 2 ms, which the message rounds to 0:00.0.
TEST(PlayingOptions, AStartPastTheEndIsRefusedBeforeAnyWrite) {
  TempDir dir;
  write_file(dir / "in.voc", ramp_file());
  const RunResult run =
      run_program({VPLAY_PATH, "-o", "out.wav", "--start", "1", "in.voc"}, dir.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "vplay: in.voc: --start is past the end of the sound (0:00.0)\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
}

// The samples the disk driver wrote, silence taken out.
std::vector<std::int16_t> heard(const std::string& disk_file) {
  std::vector<std::int16_t> samples = read_s16(disk_file);
  // The device writes zeros when it has no sound to play, and how many depends on timing and
  // buffer size. The files played here must therefore hold no zero sample of their own, as it
  // would be dropped too.
  samples.erase(std::remove(samples.begin(), samples.end(), std::int16_t{0}), samples.end());
  return samples;
}

std::vector<std::string> disk_audio(const TempDir& audio, bool paced) {
  std::vector<std::string> env{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"};
  // With a delay of 0 the disk driver doesn't wait between buffers, so a run takes far less time
  // than its sound. Left unset, the driver keeps to real time, which timed signals need.
  if (!paced) {
    env.emplace_back("SDL_DISKAUDIODELAY=0");
  }
  return env;
}

TEST(PlayingOptions, PlayTheSamplesExpected) {
  // 8,000 Hz, a rate every device is opened at.
  const Bytes endless = VocWriter()
                            .repeat_start(0xFFFF)
                            .sound_data(131, Codec::pcm_u8, Bytes(100, 0x81))
                            .repeat_end()
                            .terminator()
                            .bytes();
  const Bytes ramp8k = VocWriter()
                           .sound_data(131, Codec::pcm_u8, {0x81, 0x82, 0x83, 0x84, 0x85})
                           .terminator()
                           .bytes();
  // At 8,000 Hz, 0.05 s is 400 samples, four passes of the 100 in the repeat. In the second case
  // 0.000125 s skips one sample and 0.00025 s keeps two, 512 and 768, which the volume doubles.
  const Case cases[] = {
      {"an endless repeat ends after --length",
       endless,
       {"--length", "0.05"},
       std::vector<std::int16_t>(400, 256)},
      {"--start, --length and --volume",
       ramp8k,
       {"--start", "0.000125", "--length", "0.00025", "--volume", "2"},
       {1024, 1536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir audio;
    write_file(dir / "in.voc", c.file);
    std::vector<std::string> argv{VPLAY_PATH, "-q"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("in.voc");
    const RunResult run = run_program(argv, dir.path(), disk_audio(audio, false));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(heard(audio / "disk.raw"), c.samples);
  }
}

// How much of a file of the list is heard.
enum class Heard { none, part, whole };

struct CtrlCCase {
  const char* name;
  // Times are in milliseconds, on the same clock as the paced playing.
  std::vector<TimedSignal> signals;
  int exit_code;
  // There is no field for the first file, because every case interrupts it.
  Heard second;
  Heard third;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const CtrlCCase& c, std::ostream* out) {
  *out << c.name;
}

class CtrlC : public ::testing::TestWithParam<CtrlCCase> {};

TEST_P(CtrlC, OnAListOfFiles) {
  const CtrlCCase& c = GetParam();
  TempDir dir;
  TempDir audio;
  // In real time at 8,000 Hz: five seconds of 256, two of 512, 1.5 of 768.
  write_file(dir / "first.voc",
             VocWriter().sound_data(131, Codec::pcm_u8, Bytes(40000, 0x81)).terminator().bytes());
  write_file(dir / "second.voc",
             VocWriter().sound_data(131, Codec::pcm_u8, Bytes(16000, 0x82)).terminator().bytes());
  write_file(dir / "third.voc",
             VocWriter().sound_data(131, Codec::pcm_u8, Bytes(12000, 0x83)).terminator().bytes());
  // The call is qualified because the variable run already hides the function in its own
  // initializer. The files are named without their .voc ending, and the audio is paced so that
  // each signal lands in the file meant.
  const RunResult run =
      huskal::testing::run({.argv = {VPLAY_PATH, "-q", "first", "second", "third"},
                            .env = test_environment(disk_audio(audio, true)),
                            .cwd = dir.path(),
                            .capture = RunOptions::Capture::files,
                            .signals = c.signals});
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::int16_t> got = heard(audio / "disk.raw");
  // Each file holds one value of its own, so counting that value tells how much of the file was
  // heard. A part is only held to be less than the whole, since the exact sample at which a signal
  // takes effect varies.
  const auto expect_heard = [&](std::int16_t value, std::size_t whole, Heard expected) {
    const auto count = static_cast<std::size_t>(std::count(got.begin(), got.end(), value));
    switch (expected) {
      case Heard::none: EXPECT_EQ(count, 0u) << value; break;
      case Heard::part: EXPECT_LT(count, whole) << value; break;
      case Heard::whole: EXPECT_EQ(count, whole) << value; break;
    }
  };
  // The first signal comes at 1000 ms in each case, well inside the five seconds of this file.
  expect_heard(256, 40000, Heard::part);
  expect_heard(512, 16000, c.second);
  expect_heard(768, 12000, c.third);
}

// With a skip at 1000 ms the second file would run to about 3000 and the third to 4500. A Ctrl-C
// at 2500 comes 1.5 s after the first, so it skips again and the third file runs from 2500 to
// about 4000, which puts the one at 3700 inside it. Exit codes are 128 plus the signal number: 130
// for SIGINT, 143 for SIGTERM. The names become part of the test names, so they must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Signals, CtrlC,
    ::testing::Values(CtrlCCase{"OneSkips", {{1000, SIGINT}}, 0, Heard::whole, Heard::whole},
                      // The second file starts at the first Ctrl-C and stops at the second.
                      CtrlCCase{"TwoWithinASecondQuit",
                                {{1000, SIGINT}, {1300, SIGINT}},
                                130,
                                Heard::part,
                                Heard::none},
                      CtrlCCase{"TwoFurtherApartSkipTwice",
                                {{1000, SIGINT}, {2500, SIGINT}},
                                0,
                                Heard::part,
                                Heard::whole},
                      CtrlCCase{"OneOnTheLastFileQuits",
                                {{1000, SIGINT}, {2500, SIGINT}, {3700, SIGINT}},
                                130,
                                Heard::part,
                                Heard::part},
                      CtrlCCase{"SigtermQuits", {{1000, SIGTERM}}, 143, Heard::none, Heard::none}),
    [](const ::testing::TestParamInfo<CtrlCCase>& param) { return std::string(param.param.name); });

}  // namespace
