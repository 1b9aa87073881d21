// Every frame heard at each device rate, and from huskal's run through to the sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/listening.hpp"
#include "servers/sounds.hpp"
#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;

// 8-bit sound at 22,050 Hz, then 16-bit at 11,025 Hz: resampled at every device rate.
std::vector<std::uint8_t> two_rates() {
  return vocwrite::VocWriter(vocwrite::voc_version_1_20)
      .sound_data(vocwrite::time_constant(22'050), vocwrite::Codec::pcm_u8, noise_u8(3'001, 21))
      .new_sound_data(11'025, 16, vocwrite::Channels::mono, vocwrite::Codec::pcm_s16,
                      vocwrite::s16_bytes(noise_s16(1'503, 22)))
      .terminator()
      .bytes();
}

class DeviceRates : public ::testing::TestWithParam<Route> {};

TEST_P(DeviceRates, EveryFrameAtTheSinkRate) {
  TempDir dir;
  write_file(dir / "rates.voc", two_rates());
  for (const int rate_hz : {8'000, 11'025, 16'000, 22'050, 32'000, 44'100, 48'000}) {
    SCOPED_TRACE(rate_hz);
    std::unique_ptr<SoundServer> server;
    start_server(GetParam().server, {rate_hz, 1}, server);
    if (!server) {
      return;
    }
    const auto expected = exported(dir.path(), "rates", rate_hz);
    const Listened run = listen(*server, {{"-q", "rates"}, dir.path(), GetParam().driver});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Heard heard = compare_heard(expected, 1, run.recording, 1);
    EXPECT_TRUE(heard.whole) << heard.detail;
  }
}

// On the PulseAudio API through both servers, and on PipeWire's own.
INSTANTIATE_TEST_SUITE_P(Servers, DeviceRates,
                         ::testing::Values(Route{ServerKind::pulseaudio, ""},
                                           Route{ServerKind::pipewire, ""},
                                           Route{ServerKind::pipewire, "pipewire"}),
                         [](const auto& test) { return route_name(test.param); });

#ifdef HUSKAL_PATH
// huskal picks the one sound, its interpreter starts vplay, and the sink
// hears every frame of it.
TEST(HuskalThroughAServer, TheSoundPickedIsHeardWhole) {
  for (const ServerKind kind : {ServerKind::pulseaudio, ServerKind::pipewire}) {
    SCOPED_TRACE(server_name(kind));
    std::unique_ptr<SoundServer> server;
    start_server(kind, {48'000, 1}, server);
    if (!server) {
      return;
    }
    TempDir dir;
    write_file(dir / "PICKED.VOC", noise_voc(22'050, 0.4, 23));
    const auto expected = exported(dir.path(), "PICKED", 48'000);
    // huskal's interpreter finds vplay on PATH.
    const std::string vplay_path = VPLAY_PATH;
    const std::string path =
        "PATH=" + vplay_path.substr(0, vplay_path.rfind('/')) + ":/usr/bin:/bin";
    const Listened listened = listen(
        *server,
        {.args = {}, .directory = dir.path(), .driver = "", .env = {path}, .program = HUSKAL_PATH});
    EXPECT_EQ(listened.exit_code, 0) << listened.err;
    const Heard heard = compare_heard(expected, 1, listened.recording, 1);
    EXPECT_TRUE(heard.whole) << heard.detail;
  }
}
#endif

}  // namespace
