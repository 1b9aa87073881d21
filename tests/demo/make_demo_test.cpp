// What `make demo` does, run the same way: huskal in a copy of the demo sounds plays one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

using testing_support::read_text;
using testing_support::run_shell;
using testing_support::shell_quoted;
using testing_support::TempDir;

const std::filesystem::path bin_dir = HUSKAL_BIN_DIR;
const std::filesystem::path demo_dir = HUSKAL_DEMO_DIR;

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Without real-time pacing the disk driver writes silence whenever the player
// has not yet handed over the next samples, at places that differ from run to
// run. Dropping every zero byte leaves the same bytes for every run of a sound,
// whatever the sample format.
std::vector<std::uint8_t> sound_bytes(const std::vector<std::uint8_t>& disk_bytes) {
  std::vector<std::uint8_t> kept;
  std::ranges::copy_if(disk_bytes, std::back_inserter(kept), [](std::uint8_t b) { return b != 0; });
  return kept;
}

class MakeDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"huskal", "huskal-command", "vplay"}) {
      if (!std::filesystem::exists(bin_dir / program)) {
        GTEST_SKIP() << program << " is not built yet";
      }
    }
    std::filesystem::create_directory(sounds_);
    std::filesystem::copy(demo_dir, sounds_);
  }

  // A fixed environment: no interpreter named, so huskal starts the one beside
  // it, and the players found on PATH are the suite's own.
  [[nodiscard]] std::string environment(const std::string& driver) const {
    return "env -i PATH=" + shell_quoted(bin_dir.string() + ":/usr/bin:/bin") +
           " SDL_AUDIODRIVER=" + driver +
           " SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" + shell_quoted(disk_file_.string());
  }

  [[nodiscard]] int run_in_sounds(const std::string& program_and_arguments,
                                  const std::string& driver = "disk") const {
    return run_shell("cd " + shell_quoted(sounds_.string()) + " && " + environment(driver) + " " +
                     program_and_arguments + " < /dev/null > " + shell_quoted(out_.string()) +
                     " 2> " + shell_quoted(err_.string()));
  }

  TempDir dir_;
  std::filesystem::path sounds_ = dir_ / "sounds";
  std::filesystem::path disk_file_ = dir_ / "disk.raw";
  std::filesystem::path out_ = dir_ / "out.txt";
  std::filesystem::path err_ = dir_ / "err.txt";
};

TEST_F(MakeDemo, HuskalPlaysOneDemoSoundToTheDiskDriver) {
  const auto before = names_in(sounds_);
  const int status = run_in_sounds(shell_quoted((bin_dir / "huskal").string()));
  EXPECT_EQ(status, 0) << read_text(out_) << read_text(err_);
  ASSERT_TRUE(std::filesystem::exists(disk_file_)) << read_text(err_);
  const auto played = sound_bytes(testing_support::read_bytes(disk_file_));
  EXPECT_FALSE(played.empty());
  // The listing file is gone again and nothing else was left behind.
  EXPECT_EQ(names_in(sounds_), before);

  // What the disk driver got must be what playing exactly one of the sounds gives.
  std::vector<std::string> matches;
  for (const std::string& name : before) {
    std::filesystem::remove(disk_file_);
    ASSERT_EQ(run_in_sounds(shell_quoted((bin_dir / "vplay").string()) + " -q " + name), 0)
        << name << ": " << read_text(err_);
    if (sound_bytes(testing_support::read_bytes(disk_file_)) == played) {
      matches.push_back(name);
    }
  }
  EXPECT_EQ(matches.size(), 1u) << "the disk file is not the sound of exactly one demo file";
}

TEST_F(MakeDemo, WithoutAnAudioDeviceVplaySaysWhatToDoInOneLine) {
  const int status =
      run_in_sounds(shell_quoted((bin_dir / "vplay").string()) + " -q chime.voc", "no-such-driver");
  EXPECT_EQ(status, 1);
  const std::string message = read_text(err_);
  EXPECT_NE(message.find("no audio device"), std::string::npos) << message;
  EXPECT_NE(message.find("-o"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

}  // namespace
