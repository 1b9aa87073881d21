// The bash completion of vplay: its options and their values, and VOC files for names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"

namespace {

using namespace huskal::testing;

// What the completion offers for the words typed, the last being completed.
std::vector<std::string> offered(const std::vector<std::string>& words,
                                 const std::string& directory) {
  std::string script = std::string("source '") + COMPLETION_PATH + "'\nCOMP_WORDS=(";
  for (const std::string& word : words) {
    script += "'" + word + "' ";
  }
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
            "\n_vplay\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const std::string vplay = VPLAY_PATH;
  const RunResult run =
      run_program({"/bin/bash", "-c", script}, directory,
                  {"PATH=" + vplay.substr(0, vplay.find_last_of('/')) + ":/usr/bin:/bin"});
  EXPECT_EQ(run.err, "");
  std::vector<std::string> got;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) {
      got.push_back(line);
    }
  }
  std::sort(got.begin(), got.end());
  return got;
}

TEST(VplayCompletion, OffersOptionsTheirValuesAndVocFiles) {
  TempDir dir;
  for (const char* name : {"boom.voc", "BELLS.VOC", "my sound.voc", "notes.txt"}) {
    write_file(dir / name, {});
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(offered(c.words, dir.path()), c.offered);
  }
}

TEST(VplayCompletion, OffersEveryOptionOfTheHelp) {
  TempDir dir;
  const std::vector<std::string> options = offered({"vplay", "-"}, dir.path());
  for (const char* option : {"-o", "--output", "-t", "--type", "--bits", "--rate", "--volume",
                             "--start", "--length", "--loops", "--device", "--list-devices",
                             "--info", "--json", "-q", "--quiet", "-h", "--help", "--version"}) {
    EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option;
  }
  EXPECT_TRUE(std::adjacent_find(options.begin(), options.end()) == options.end());
}

}  // namespace
