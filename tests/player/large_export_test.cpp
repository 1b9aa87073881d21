// An export past 4 GiB: a WAV file that outgrows the format becomes RF64, which sox reads back.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Codec;
using vocwrite::VocWriter;

TEST(VplayLargeExports, AWavFileOver4GiBIsWrittenAsRf64) {
  constexpr std::uint64_t loops = 4'300'000;  // of 1000 8-bit samples: 4.3 GB of data
  Bytes pass(1000);
  for (std::size_t i = 0; i < pass.size(); ++i) {
    pass[i] = static_cast<std::uint8_t>(i * 7);
  }
  TempDir dir;
  write_file(dir / "in.voc", VocWriter()
                                 .repeat_start(0xFFFF)
                                 .sound_data(156, Codec::pcm_u8, pass)
                                 .repeat_end()
                                 .terminator()
                                 .bytes());
  const RunResult run = run_program(
      {VPLAY_PATH, "-q", "-o", "big.wav", "--loops", std::to_string(loops), "in.voc"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const Bytes head = read_file_head(dir / "big.wav", 4);
  EXPECT_EQ(std::string(head.begin(), head.end()), "RF64");
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "big.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8);
  EXPECT_EQ(static_cast<std::uint64_t>(info.frames), loops * pass.size());

  // sox reads the length from the header, and the last pass from the end.
  const RunResult length = run_program({"soxi", "-s", "big.wav"}, dir.path());
  EXPECT_EQ(length.out, std::to_string(loops * pass.size()) + "\n");
  const RunResult tail = run_program({"sox", "big.wav", "-t", "u8", "tail.u8", "trim",
                                      std::to_string(loops * pass.size() - pass.size()) + "s"},
                                     dir.path());
  EXPECT_EQ(tail.exit_code, 0) << tail.err;
  EXPECT_EQ(read_bytes(dir / "tail.u8"), pass);
}

}  // namespace
