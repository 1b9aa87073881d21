// Runs of the built vplay on files of nested long repeats: described and
// played at once, and stopped by Ctrl-C, however many passes they ask for.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

// A tiny sound block inside `depth` repeats of 65,535 passes each.
Bytes nested_repeats(int depth) {
  VocWriter file;
  for (int i = 0; i < depth; ++i) {
    file.repeat_start(0xFFFE);
  }
  file.sound_data(156, Codec::pcm_u8, {0x81, 0x82});
  for (int i = 0; i < depth; ++i) {
    file.repeat_end();
  }
  return file.terminator().bytes();
}

// vplay under `timeout`, so that a run that walks the passes fails the test in
// seconds instead of holding it for hours; 124 is timeout's exit code.
std::vector<std::string> bounded(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"timeout", "20"});
  return argv;
}

TEST(VplayRepeats, NestedLongRepeatsAreDescribedAtOnce) {
  for (const int depth : {2, 16}) {
    SCOPED_TRACE(std::to_string(depth) + " nested repeats");
    TempDir dir;
    write_file(dir / "deep.voc", nested_repeats(depth));
    const RunResult run = run_program(bounded({VPLAY_PATH, "--info", "deep"}), dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("\ntotal "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("endless"), std::string::npos) << run.out;
  }
}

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
