// --shuffle through the built vplay: every file named plays once, in an order of chance.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/run.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {
namespace {

// The files in the order their final lines name them.
std::vector<std::string> played_order(const std::string& err) {
  std::vector<std::string> names;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST(Shuffle, PlaysEveryFileOnceInAnOrderOfChance) {
  TempDir dir;
  TempDir audio;
  const std::vector<std::string> files{"a.voc", "b.voc", "c.voc", "d.voc", "e.voc", "f.voc"};
  for (const std::string& file : files) {
    write_file(dir / file, vocwrite::VocWriter()
                               .sound_data(vocwrite::time_constant(8000), vocwrite::Codec::pcm_u8,
                                           vocwrite::Bytes(80, 0x90))
                               .terminator()
                               .bytes());
  }
  std::vector<std::string> argv{VPLAY_PATH, "--shuffle"};
  argv.insert(argv.end(), files.begin(), files.end());
  const std::vector<std::string> audio_env{
      "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw", "SDL_DISKAUDIODELAY=0"};
  std::set<std::vector<std::string>> orders;
  for (int run = 0; run < 4; ++run) {
    const RunResult result = run_program(argv, dir.path(), audio_env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> order = played_order(result.err);
    orders.insert(order);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, files) << result.err;
  }
  // Four runs of six files all in the order given: 1 in 720^4 by chance.
  EXPECT_TRUE(orders.size() > 1 || *orders.begin() != files);
}

}  // namespace
}  // namespace huskal::testing
