// Runs of the built vplay on files of nested long repeats: played at once, and stopped by Ctrl-C,
// however many passes they ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tests/player/nested_repeats.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

TEST(VplayRepeats, NestedLongRepeatsPlayAtOnceAndStopOnCtrlC) {
  for (const int depth : {2, 16}) {
    SCOPED_TRACE(std::to_string(depth) + " nested repeats");
    TempDir dir;
    TempDir audio;
    write_file(dir / "deep.voc", nested_repeats(depth));
    // The disk driver paced in real time, so the device plays for as long as the run lasts.
    const RunResult run = huskal::testing::run(
        {.argv = bounded({VPLAY_PATH, "-q", "deep"}),
         .env =
             test_environment({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"}),
         .cwd = dir.path(),
         .capture = RunOptions::Capture::files,
         .signals = {{1000, SIGINT}}});
    EXPECT_EQ(run.exit_code, 130) << run.err;
    // The device may run at another rate: what it heard is resampled, but not silence.
    const std::vector<std::int16_t> heard = read_s16(audio / "disk.raw");
    EXPECT_GT(std::count_if(heard.begin(), heard.end(), [](std::int16_t s) { return s > 128; }),
              100);
  }
}

}  // namespace
