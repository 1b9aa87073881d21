// The demo sounds as other readers see them: names, header, rate, channels, length, loudness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <voc_writer.hpp>

#include "support/files.hpp"
#include "test_support.hpp"

namespace {

using huskal::testing::read_bytes;
using huskal::testing::read_file;
using huskal::testing::run_shell;
using huskal::testing::shell_quoted;
using huskal::testing::TempDir;

// Runs huskal-mkdemo into a temporary directory before each test and checks the files it wrote
// against the table of expected properties. The names and bytes are checked directly, while rate,
// channels, loudness and length come from ffprobe, ffmpeg and sox run through the shell. Each
// external result passes through a scratch file in the same temporary directory. Lengths that
// ffmpeg cannot give in full are covered by the vplay test.
const std::filesystem::path bin_dir = HUSKAL_BIN_DIR;

struct DemoCase {
  const char* name;
  int rate_hz;
  int channels;
  double length_s;
  // Readers that neither repeat nor play silence give a shorter length for this file.
  bool plain_sound;
};

// The lengths are those the sounds were composed with.
// clang-format off
const DemoCase demo_cases[] = {
    {"chime.voc", 11025, 1, 1.8, true},
    {"blip.voc", 8000, 1, 1.0, true},
    {"sweep.voc", 22050, 2, 2.0, true},
    {"figure.voc", 10989, 1, 2.65, false},
    {"story.voc", 22050, 2, 2.25, true},
};
// clang-format on

class DemoSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test goes on to read sounds
    // that were never written.
    ASSERT_EQ(run_shell(shell_quoted((bin_dir / "huskal-mkdemo").string()) + " " +
                        shell_quoted(dir_.path())),
              0);
  }
  [[nodiscard]] std::filesystem::path file(const char* name) const { return dir_ / name; }

  // Holds the sounds and the scratch files alike. GoogleTest builds a new fixture for each test,
  // so scratch files from one test do not upset the exact name check in another.
  TempDir dir_;
};

TEST_F(DemoSounds, WritesExactlyTheFiveFilesUnderShortNames) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.insert(entry.path().filename().string());
  }
  std::set<std::string> expected;
  for (const DemoCase& c : demo_cases) {
    expected.insert(c.name);
    // The part before the dot must fit the eight characters of a DOS name: chime.voc gives chime,
    // which is five.
    const std::string base = std::string(c.name).substr(0, std::string(c.name).find('.'));
    EXPECT_LE(base.size(), 8u) << c.name;
  }
  EXPECT_EQ(names, expected);
}

TEST_F(DemoSounds, MatchTheFilesTheBuildGenerated) {
  for (const DemoCase& c : demo_cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole files requires the generator to write the same bytes on every run, so
    // nothing such as a time may enter its output.
    EXPECT_EQ(read_bytes(file(c.name)),
              read_bytes(std::filesystem::path(HUSKAL_DEMO_DIR) / c.name));
  }
}

TEST_F(DemoSounds, FfmpegReadsRateChannelsAndSound) {
  for (const DemoCase& c : demo_cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = read_bytes(file(c.name));
    // Fatal, because the signature comparison and the index below read from the buffer without a
    // bounds check of their own.
    ASSERT_GT(bytes.size(), vocwrite::voc_header_size);
    EXPECT_TRUE(
        std::equal(vocwrite::voc_signature.begin(), vocwrite::voc_signature.end(), bytes.begin()));
    // A VOC file opens with the 19 characters "Creative Voice File", so index 19 is the byte right
    // after them.
    EXPECT_EQ(bytes[19], 0x1A);

    const std::filesystem::path info = dir_ / "info.txt";
    ASSERT_EQ(run_shell("ffprobe -v error -show_entries stream=sample_rate,channels "
                        "-of default=nw=1:nk=1 " +
                        shell_quoted(file(c.name).string()) + " > " + shell_quoted(info.string())),
              0);
    std::istringstream fields(read_file(info));
    int rate_hz = 0;
    int channels = 0;
    // The output options leave bare values, rate first and channels second. If either is missing,
    // its variable ends up 0 and the check on it fails.
    fields >> rate_hz >> channels;
    // ffprobe truncates rates that a time constant cannot give exactly.
    EXPECT_NEAR(rate_hz, c.rate_hz, 1);
    EXPECT_EQ(channels, c.channels);

    const std::filesystem::path raw = dir_ / "out.s16";
    // The -y lets each pass overwrite the previous raw file, and -nostdin keeps ffmpeg from
    // waiting on the terminal.
    ASSERT_EQ(run_shell("ffmpeg -nostdin -v error -i " + shell_quoted(file(c.name).string()) +
                        " -f s16le -c:a pcm_s16le -y " + shell_quoted(raw.string())),
              0);
    const auto samples = huskal::testing::s16_samples(read_bytes(raw));
    ASSERT_FALSE(samples.empty());
    // Finds the sample with the largest magnitude but returns the sample itself, which may be
    // negative, hence the second abs below.
    const auto peak = std::ranges::max(samples, {}, [](std::int16_t s) { return std::abs(s); });
    EXPECT_GT(std::abs(peak), 8000) << "the sound is too quiet to hear";
    if (c.plain_sound) {
      // Samples of all channels are interleaved, so both divisions are needed: two seconds of
      // sweep.voc are 88,200 samples, and 88,200 / 2 / 22,050 = 2.0.
      const double length_s = static_cast<double>(samples.size()) / c.channels / c.rate_hz;
      EXPECT_NEAR(length_s, c.length_s, 0.01);
    }
  }
}

// vplay plays silence and repeats, so it gives every file its whole length.
TEST_F(DemoSounds, VplayExportsTheirWholeLength) {
  const auto vplay = bin_dir / "vplay";
  if (!std::filesystem::exists(vplay)) {
    GTEST_SKIP() << "vplay is not built yet";
  }
  for (const DemoCase& c : demo_cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path wav = dir_ / "out.wav";
    const std::filesystem::path length = dir_ / "length.txt";
    ASSERT_EQ(run_shell(shell_quoted(vplay.string()) + " -q -o " + shell_quoted(wav.string()) +
                        " " + shell_quoted(file(c.name).string())),
              0);
    ASSERT_EQ(run_shell("sox --i -D " + shell_quoted(wav.string()) + " > " +
                        shell_quoted(length.string())),
              0);
    // The text is a plain number of seconds; strtod gives 0 for anything unreadable, which matches
    // no expected length.
    EXPECT_NEAR(std::strtod(read_file(length).c_str(), nullptr), c.length_s, 0.01);
    // Removed so that the next pass cannot measure this sound's file in place of its own.
    std::filesystem::remove(wav);
  }
}

}  // namespace
