// What `make demo` does, run the same way: huskal in a copy of the demo sounds plays one of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.hpp"

namespace {

using testing_support::shell_quoted;
using testing_support::read_text;
using testing_support::run_shell;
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
           " SDL_AUDIODRIVER=" + driver + " SDL_DISKAUDIODELAY=0 SDL_DISKAUDIOFILE=" +
           shell_quoted(disk_file_.string());
  }

  TempDir dir_;
  std::filesystem::path sounds_ = dir_.path() / "sounds";
  std::filesystem::path disk_file_ = dir_.path() / "disk.raw";
  std::filesystem::path out_ = dir_.path() / "out.txt";
  std::filesystem::path err_ = dir_.path() / "err.txt";
};

TEST_F(MakeDemo, HuskalPlaysOneDemoSoundToTheDiskDriver) {
  const auto before = names_in(sounds_);
  const int status = run_shell("cd " + shell_quoted(sounds_.string()) + " && " + environment("disk") +
                               " " + shell_quoted((bin_dir / "huskal").string()) + " < /dev/null > " +
                               shell_quoted(out_.string()) + " 2> " + shell_quoted(err_.string()));
  EXPECT_EQ(status, 0) << read_text(out_) << read_text(err_);
  ASSERT_TRUE(std::filesystem::exists(disk_file_)) << read_text(err_);
  EXPECT_GT(std::filesystem::file_size(disk_file_), 0u);
  // The listing file is gone again and nothing else was left behind.
  EXPECT_EQ(names_in(sounds_), before);
}

TEST_F(MakeDemo, WithoutAnAudioDeviceVplaySaysWhatToDoInOneLine) {
  const int status = run_shell("cd " + shell_quoted(sounds_.string()) + " && " +
                               environment("no-such-driver") + " " +
                               shell_quoted((bin_dir / "vplay").string()) + " -q chime.voc < /dev/null > " +
                               shell_quoted(out_.string()) + " 2> " + shell_quoted(err_.string()));
  EXPECT_EQ(status, 1);
  const std::string message = read_text(err_);
  EXPECT_NE(message.find("no audio device"), std::string::npos) << message;
  EXPECT_NE(message.find("-o"), std::string::npos) << message;
}

}  // namespace
