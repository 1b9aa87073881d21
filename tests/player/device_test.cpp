// Runs of the built vplay against SDL's disk and dummy drivers: the rate the
// device is opened at, how soon the end comes, and the device list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

TEST(LowRates, PlayAtAStandardRateAndEndOnTime) {
  struct Case {
    const char* name;
    std::uint32_t rate_hz;
    std::size_t samples;
  };
  // clang-format off
  const Case cases[] = {
      {"1 Hz", 1, 2},
      {"100 Hz", 100, 200},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir audio;
    write_file(dir / "low.voc", VocWriter(0x0114)
                                    .new_sound_data(c.rate_hz, 8, Channels::mono, Codec::pcm_u8,
                                                    Bytes(c.samples, 0xC0))
                                    .terminator()
                                    .bytes());
    const auto start = std::chrono::steady_clock::now();
    const RunResult run =
        run_program({VPLAY_PATH, "-q", "low"}, dir.path(),
                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio / "disk.raw"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Two seconds of sound, heard in real time. The end comes within
    // moments; the bound is loose so that a loaded machine's slow start does
    // not fail it, and still far below the 20 s (at 100 Hz) to half an hour
    // (at 1 Hz) that buffers counted in frames at the sound's rate waited.
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 8.0);
    // The device ran at 8,000 Hz, the standard rate nearest to the sound's:
    // about 16,000 samples, give or take the silence a slow machine lets the
    // disk driver write at the start and end, and far from 11,025 Hz's 22,050.
    EXPECT_NEAR(static_cast<double>(read_s16(audio / "disk.raw").size()), 16000, 4000);
  }
}

TEST(DeviceList, ListsWhatOpensOrSaysThereIsNone) {
  struct Case {
    const char* driver;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"disk", 0, "default\nSystem audio output device\n", ""},
      {"dummy", 0, "default\nSystem audio output device\n", ""},
      {"nosuchdriver", 1, "",
       "vplay: no audio device: SDL_AUDIODRIVER=nosuchdriver names no audio driver this system "
       "has\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    TempDir dir;
    const RunResult run = run_program(
        {VPLAY_PATH, "--list-devices"}, dir.path(),
        {std::string("SDL_AUDIODRIVER=") + c.driver, "SDL_DISKAUDIOFILE=" + dir / "disk.raw"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(DeviceList, NoDeviceToPlayOnIsOneLineInPlainWords) {
  TempDir dir;
  write_file(dir / "boom.voc",
             VocWriter().sound_data(131, Codec::pcm_u8, Bytes(10, 0x90)).terminator().bytes());
  const RunResult run =
      run_program({VPLAY_PATH, "boom"}, dir.path(), {"SDL_AUDIODRIVER=no\x1b[2Jdriver"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "vplay: no audio device: SDL_AUDIODRIVER=no^[[2Jdriver names no audio driver this "
            "system has (use -o FILE.wav, or VPLAY_OUTPUT=FILE.wav where huskal starts vplay, to "
            "write the sound to a file instead)\n");
}

}  // namespace
