// What `make demo` does, run the same way: huskal in a copy of the demo sounds plays one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "test_support.hpp"

namespace {

using huskal::testing::read_file;
using huskal::testing::run_shell;
using huskal::testing::shell_quoted;
using huskal::testing::TempDir;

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
    // A build tree of its own: the built programs, and a copy of the demo sounds.
    std::filesystem::create_directories(build_);
    std::filesystem::create_directory_symlink(bin_dir, build_ / "bin");
    std::filesystem::create_directory(sounds_);
    std::filesystem::copy(demo_dir, sounds_);
  }

  // A fixed environment: no interpreter named, so huskal starts the one beside
  // it, and nothing on PATH that could be taken for the player.
  [[nodiscard]] std::string environment(const std::string& driver) const {
    return "env -i PATH=/usr/bin:/bin SDL_AUDIODRIVER=" + driver +
           " SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" + shell_quoted(disk_file_.string());
  }

  [[nodiscard]] int run_in(const std::filesystem::path& dir, const std::string& command,
                           const std::string& driver) const {
    return run_shell("cd " + shell_quoted(dir.string()) + " && " + environment(driver) + " " +
                     command + " < /dev/null > " + shell_quoted(out_.string()) + " 2> " +
                     shell_quoted(err_.string()));
  }

  // What `make demo` runs once the build is done.
  [[nodiscard]] int run_demo(const std::string& driver) const {
    return run_in(dir_.path(), "sh " + shell_quoted(HUSKAL_RUN_DEMO) + " build", driver);
  }

  [[nodiscard]] std::string output() const { return read_file(out_) + read_file(err_); }

  TempDir dir_;
  std::filesystem::path build_ = dir_ / "build";
  std::filesystem::path sounds_ = build_ / "demo";
  std::filesystem::path played_ = sounds_ / "played.wav";
  std::filesystem::path disk_file_ = dir_ / "disk.raw";
  std::filesystem::path out_ = dir_ / "out.txt";
  std::filesystem::path err_ = dir_ / "err.txt";
};

TEST_F(MakeDemo, WithTheDiskDriverOneDemoSoundPlays) {
  const auto before = names_in(sounds_);
  EXPECT_EQ(run_demo("disk"), 0) << output();
  const std::string said = output();
  ASSERT_TRUE(std::filesystem::exists(disk_file_)) << said;
  const auto played = sound_bytes(huskal::testing::read_bytes(disk_file_));
  EXPECT_FALSE(played.empty());
  // The listing file is gone again and nothing else was left behind.
  EXPECT_EQ(names_in(sounds_), before);

  // What the disk driver got must be what playing exactly one of the sounds gives.
  std::vector<std::string> matches;
  for (const std::string& name : before) {
    if (!name.ends_with(".voc")) {
      continue;
    }
    std::filesystem::remove(disk_file_);
    ASSERT_EQ(run_in(sounds_, shell_quoted((bin_dir / "vplay").string()) + " -q " + name, "disk"),
              0)
        << name << ": " << output();
    if (sound_bytes(huskal::testing::read_bytes(disk_file_)) == played) {
      matches.push_back(name);
    }
  }
  ASSERT_EQ(matches.size(), 1u) << "the disk file is not the sound of exactly one demo file";
  // The player's last line names the sound, on a terminal or not.
  EXPECT_NE(said.find(matches[0]), std::string::npos) << said;
}

TEST_F(MakeDemo, WithoutADeviceTheSoundGoesIntoPlayedWavAndIsNamed) {
  // A file left from an earlier run must not pass for this run's sound.
  huskal::testing::write_file(played_, "old");
  EXPECT_EQ(run_demo("no-such-driver"), 0) << output();
  const std::string said = read_file(out_);
  EXPECT_EQ(said.find("make demo: no audio device"), 0u) << said;

  std::vector<std::string> matches;
  for (const std::string name : {"chime", "blip", "sweep", "figure", "story"}) {
    const auto expected = dir_ / (name + ".wav");
    ASSERT_EQ(run_in(sounds_,
                     shell_quoted((bin_dir / "vplay").string()) + " -q -o " +
                         shell_quoted(expected) + " " + name + ".voc",
                     "no-such-driver"),
              0);
    if (huskal::testing::read_bytes(expected) == huskal::testing::read_bytes(played_)) {
      matches.push_back(name);
    }
  }
  ASSERT_EQ(matches.size(), 1u) << "played.wav is not exactly one of the demo sounds";
  EXPECT_NE(said.find("played.wav holds " + matches[0] + ".voc"), std::string::npos) << said;
}

// huskal ends with 0 whatever became of the player: the demo must still fail.
TEST_F(MakeDemo, FailsWhenTheSoundDoesNotPlay) {
  struct Case {
    const char* what;
    std::vector<const char*> voc_files;  // the demo directory's only VOC files
    const char* said;
  };
  const Case cases[] = {
      {"no VOC file", {}, "huskal did not start the player"},
      {"a file that is not a VOC file", {"noise.voc"}, "the player ended with exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(sounds_);
    std::filesystem::create_directory(sounds_);
    for (const char* name : c.voc_files) {
      huskal::testing::write_file(sounds_ / name, "not VOC");
    }
    for (const char* driver : {"disk", "no-such-driver"}) {
      SCOPED_TRACE(driver);
      EXPECT_NE(run_demo(driver), 0) << output();
      EXPECT_NE(read_file(err_).find(std::string("make demo: ") + c.said), std::string::npos)
          << output();
    }
  }
}

TEST_F(MakeDemo, WithoutAnAudioDeviceVplaySaysWhatToDoInOneLine) {
  const int status = run_in(sounds_, shell_quoted((bin_dir / "vplay").string()) + " -q chime.voc",
                            "no-such-driver");
  EXPECT_EQ(status, 1);
  const std::string message = read_file(err_);
  EXPECT_NE(message.find("no audio device"), std::string::npos) << message;
  EXPECT_NE(message.find("-o"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
}

}  // namespace
