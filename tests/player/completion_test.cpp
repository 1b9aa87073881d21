// The bash completion of vplay: its options and their values, and VOC files for names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"

namespace {

using namespace huskal::testing;

// What the completion offers for the words typed, the last being completed.
// The vplay asked for its help and its devices is the one built, or the one
// in `bin` where given.
std::vector<std::string> offered(const std::vector<std::string>& words,
                                 const std::string& directory, const std::string& bin = "") {
  // A fresh bash sources the completion, gets COMP_WORDS and COMP_CWORD as an interactive shell
  // would set them, calls _vplay by hand and prints COMPREPLY one entry a line. Each word stands
  // in single quotes, so a backslash in it reaches the completion untouched, while a single quote
  // would end the string.
  std::string script = std::string("source '") + COMPLETION_PATH + "'\nCOMP_WORDS=(";
  for (const std::string& word : words) {
    script += "'" + word + "' ";
  }
  // COMP_CWORD is the index of the last word: {"vplay", "-t", "fl"} gives 2. The list must hold at
  // least the command name, as size() - 1 wraps around on an empty one.
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n_vplay\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string vplay = VPLAY_PATH;
  // This folder goes first in PATH, so a lookup of "vplay" by name finds it before one installed
  // in the system folders.
  const std::string vplay_folder = bin.empty() ? vplay.substr(0, vplay.find_last_of('/')) : bin;
  const RunResult run = run_program({"/bin/bash", "-c", script}, directory,
                                    {"PATH=" + vplay_folder + ":/usr/bin:/bin"});
  EXPECT_EQ(run.err, "");
  std::vector<std::string> got;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // printf applies its format once even without arguments, so an empty COMPREPLY prints a bare
    // newline. Dropping it gives the empty list the --rate case expects.
    if (!line.empty()) {
      got.push_back(line);
    }
  }
  // Byte order, which the expected lists follow: "BELLS.VOC" comes before "boom.voc", and "16"
  // before "8".
  std::sort(got.begin(), got.end());
  return got;
}

TEST(VplayCompletion, OffersOptionsTheirValuesAndVocFiles) {
  TempDir dir;
  for (const char* name : {"boom.voc", "BELLS.VOC", "my sound.voc", "notes.txt"}) {
    write_file(dir / name, "");
  }
  std::filesystem::create_directory(dir / "sounds");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;  // sorted
  };
  const Case cases[] = {
      {{"vplay", "--vo"}, {"--volume"}},
      {{"vplay", "--l"}, {"--length", "--list-devices", "--loops"}},
      {{"vplay", "--ty"}, {"--type"}},
      {{"vplay", "-t", "fl"}, {"flac"}},
      {{"vplay", "--type=w"}, {"w64", "wav", "wve"}},
      {{"vplay", "--type", "=", "op"}, {"opus"}},
      {{"vplay", "--bits", ""}, {"16", "24", "32", "8"}},
      {{"vplay", "--rate", ""}, {}},
      {{"vplay", ""}, {"BELLS.VOC", "boom.voc", "my sound.voc", "sounds"}},
      {{"vplay", "-q", "b"}, {"boom.voc"}},
      {{"vplay", "-o", "n"}, {"notes.txt"}},
      {{"vplay", "-o", "my"}, {"my sound.voc"}},
      {{"vplay", "my"}, {"my sound.voc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(offered(c.words, dir.path()), c.offered);
  }
}

// Device names come from the sound server, and a device names itself: they
// are offered as they are, quoted, and never run as shell code.
TEST(VplayCompletion, DeviceNamesAreTextNotCode) {
  TempDir dir;
  TempDir bin;
  // The script prints the same four names whatever it is asked. The temporary stream is closed at
  // the end of this statement, so the file is complete before it is made executable.
  std::ofstream(bin / "vplay")
      << "#!/bin/sh\n"
         "printf '%s\\n' 'Speaker $(touch run1)' 'USB `touch run2`' 'My Device' 'default'\n";
  std::filesystem::permissions(bin / "vplay", std::filesystem::perms::owner_all);
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> offered;  // sorted
  };
  const Case cases[] = {
      {{"vplay", "--device", ""},
       {"My\\ Device", "Speaker\\ \\$\\(touch\\ run1\\)", "USB\\ \\`touch\\ run2\\`", "default"}},
      {{"vplay", "--device", "My"}, {"My\\ Device"}},
      {{"vplay", "--device", "My\\ D"}, {"My\\ Device"}},
      {{"vplay", "--device=d"}, {"default"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(offered(c.words, dir.path(), bin.path()), c.offered);
  }
  // bash runs in `dir`, so a command substitution carried out by the completion would leave its
  // file here.
  EXPECT_FALSE(std::filesystem::exists(dir / "run1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "run2"));
}

TEST(VplayCompletion, OffersEveryOptionOfTheHelp) {
  TempDir dir;
  const std::vector<std::string> options = offered({"vplay", "-"}, dir.path());
  for (const char* option : {"-o", "--output", "-t", "--type", "--bits", "--rate", "--volume",
                             "--start", "--length", "--loops", "--device", "--list-devices",
                             "--info", "--json", "-q", "--quiet", "-h", "--help", "--version"}) {
    EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;
  }
  // Finding equal neighbours proves there are no duplicates because offered() returns a sorted
  // list.
  EXPECT_TRUE(std::adjacent_find(options.begin(), options.end()) == options.end());
}

}  // namespace
