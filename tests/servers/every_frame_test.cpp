// Every frame of a sound reaches the sink of a real server, equal to what vplay -o writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "servers/listening.hpp"
#include "servers/sounds.hpp"
#include "tests/player/adpcm_encoder.hpp"
#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// One row of the table. `channels` must agree with what `bytes` builds, since compare_heard uses
// it to split the interleaved export into frames. `bytes` takes the sink's rate so that a row can
// build a sound that matches it.
struct Sound {
  const char* name;
  int channels;
  std::function<Bytes(int sink_rate_hz)> bytes;
};

// Sounds that end in sound, of odd lengths, across the block types and codecs.
const std::vector<Sound>& sounds() {
  // Built on the first call. The rows hold functions, so a sound's bytes are made only when a test
  // asks for them.
  static const std::vector<Sound> table{
      {"16-bit mono at the sink's rate", 1,
       [](int rate_hz) {
         return VocWriter(0x0114)
             .new_sound_data(static_cast<std::uint32_t>(rate_hz), 16, Channels::mono,
                             Codec::pcm_s16, vocwrite::s16_bytes(noise_s16(13'331, 1)))
             .terminator()
             .bytes();
       }},
      {"16-bit stereo at 22,050 Hz", 2,
       [](int) {
         // Stereo noise is interleaved, so 2 * 6'007 samples make 6,007 frames.
         return VocWriter(0x0114)
             .new_sound_data(22'050, 16, Channels::stereo, Codec::pcm_s16,
                             vocwrite::s16_bytes(noise_s16(2 * 6'007, 2)))
             .terminator()
             .bytes();
       }},
      {"8-bit blocks around a silence block", 1,
       [](int) {
         // One time constant for both sound blocks and the silence keeps a single rate throughout.
         // The silence lies between sounds, so compare_heard checks its zeros like other frames;
         // only silence at the ends is left out of the alignment.
         const std::uint8_t tc = vocwrite::time_constant(11'025);
         return VocWriter()
             .sound_data(tc, Codec::pcm_u8, noise_u8(1'999, 3))
             .silence(700, tc)
             .sound_data(tc, Codec::pcm_u8, noise_u8(1'203, 4))
             .continuation(noise_u8(517, 5))
             .terminator()
             .bytes();
       }},
      {"a repeat and a change of rate", 1,
       [](int) {
         // The rate goes from 8,000 to 16,000 Hz where the repeated part begins, so a rate change
         // and a loop meet at one block boundary.
         return VocWriter(0x0114)
             .sound_data(vocwrite::time_constant(8'000), Codec::pcm_u8, noise_u8(811, 6))
             .repeat_start(2)
             .new_sound_data(16'000, 8, Channels::mono, Codec::pcm_u8, noise_u8(1'601, 7))
             .repeat_end()
             .terminator()
             .bytes();
       }},
      {"4, 2.6 and 2-bit ADPCM", 1,
       [](int) {
         const std::uint8_t tc = vocwrite::time_constant(11'025);
         return VocWriter()
             .sound_data(tc, Codec::adpcm4, noise_u8(600, 8))
             .sound_data(tc, Codec::adpcm2_6, noise_u8(500, 9))
             .sound_data(tc, Codec::adpcm2, noise_u8(401, 10))
             .terminator()
             .bytes();
       }},
      {"A-law, mu-law and 16-bit ADPCM", 1,
       [](int) {
         // Every byte value is a valid A-law or mu-law code, so plain noise serves as data for
         // both. The 16-bit ADPCM is encoded from samples instead.
         return VocWriter(0x0114)
             .new_sound_data(8'000, 8, Channels::mono, Codec::alaw, noise_u8(1'500, 11))
             .new_sound_data(8'000, 8, Channels::mono, Codec::mulaw, noise_u8(1'499, 12))
             .new_sound_data(8'000, 4, Channels::mono, Codec::adpcm16,
                             encode_adpcm16(noise_s16(2'041, 13), 1))
             .terminator()
             .bytes();
       }},
      {"10 ms", 1,
       [](int rate_hz) {
         // rate_hz / 100 frames: 441 at 44,100 Hz, 480 at 48,000 Hz.
         return VocWriter(0x0114)
             .new_sound_data(
                 static_cast<std::uint32_t>(rate_hz), 16, Channels::mono, Codec::pcm_s16,
                 vocwrite::s16_bytes(noise_s16(static_cast<std::size_t>(rate_hz / 100), 14)))
             .terminator()
             .bytes();
       }},
  };
  return table;
}

// The two servers get different rates, so the sounds at fixed rates are resampled to both 44,100
// and 48,000 Hz over the whole suite.
int sink_rate_hz(ServerKind kind) {
  return kind == ServerKind::pulseaudio ? 44'100 : 48'000;
}

class EveryFrame : public ::testing::TestWithParam<Route> {};

// Plays each sound in a run of its own on one server. The export is made at the sink's rate, so
// that both sides can be compared sample by sample.
TEST_P(EveryFrame, ReachesTheSink) {
  const Route& route = GetParam();
  const int rate_hz = sink_rate_hz(route.server);
  std::unique_ptr<SoundServer> server;
  start_server(route.server, {rate_hz, 2}, server);
  // A skip or failure inside start_server returns only from that function, so the test has to
  // leave by itself.
  if (!server) {
    return;
  }
  for (const Sound& sound : sounds()) {
    SCOPED_TRACE(sound.name);
    // A fresh directory for each sound lets them all use the name "sound".
    TempDir dir;
    write_file(dir / "sound.voc", sound.bytes(rate_hz));
    const auto expected = exported(dir.path(), "sound", rate_hz);
    const Listened run = listen(*server, {{"-q", "sound"}, dir.path(), route.driver});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The last 2 is the channel count the sink was started with; a mono sound must be equal in
    // both channels.
    const Heard heard = compare_heard(expected, sound.channels, run.recording, 2);
    EXPECT_TRUE(heard.whole) << heard.detail;
  }
}

// Files of one format in a row reach the sink as one sound, each first frame
// right after the last of the file before. A file of another format after
// them opens the stream again once they have been heard to their end, and
// is heard whole itself.
TEST_P(EveryFrame, FilesInARowFollowWithoutAGap) {
  const Route& route = GetParam();
  const int rate_hz = sink_rate_hz(route.server);
  std::unique_ptr<SoundServer> server;
  start_server(route.server, {rate_hz, 2}, server);
  if (!server) {
    return;
  }
  TempDir dir;
  std::vector<std::int16_t> expected;
  // 14,027 frames in all at 22,050 Hz, a rate neither sink has, so the joins are between resampled
  // files.
  const std::size_t lengths[] = {6'617, 3'001, 4'409};
  // Each file gets its own noise seed (21, 22, 23, and 24 for the stereo one), so files swapped,
  // dropped or played twice do not match.
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    const std::string name = "part" + std::to_string(i);
    write_file(dir / (name + ".voc"),
               VocWriter(0x0114)
                   .new_sound_data(22'050, 16, Channels::mono, Codec::pcm_s16,
                                   vocwrite::s16_bytes(
                                       noise_s16(lengths[i], static_cast<std::uint32_t>(21 + i))))
                   .terminator()
                   .bytes());
    // Each file is exported alone and the results are joined with nothing between them: a single
    // frame added or lost at a join shifts the rest and ends the match there.
    const auto part = exported(dir.path(), name, rate_hz);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  write_file(dir / "stereo.voc", VocWriter(0x0114)
                                     .new_sound_data(16'000, 16, Channels::stereo, Codec::pcm_s16,
                                                     vocwrite::s16_bytes(noise_s16(2 * 2'003, 24)))
                                     .terminator()
                                     .bytes());
  const auto stereo = exported(dir.path(), "stereo", rate_hz);
  const Listened run =
      listen(*server, {{"-q", "part0", "part1", "part2", "stereo"}, dir.path(), route.driver});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The stereo file's sound comes after silence: compared up to it.
  const Heard heard = compare_heard(expected, 1, run.recording, 2);
  // `whole` would be false here, because the stereo file is more sound after the last frame
  // expected. The count of matched frames is checked instead.
  EXPECT_EQ(heard.matched_frames, heard.expected_frames) << heard.detail;
  // Frames become an index into interleaved stereo samples: sound from frame 1,000 with 30,000
  // frames matched gives 62,000. The minimum below keeps the offset within the recording, as
  // subspan requires.
  const std::size_t after = 2 * (heard.first_frame + heard.matched_frames);
  const Heard rest = compare_heard(
      stereo, 2, std::span(run.recording).subspan(std::min(after, run.recording.size())), 2);
  EXPECT_TRUE(rest.whole) << rest.detail;
}

INSTANTIATE_TEST_SUITE_P(On, EveryFrame, ::testing::ValuesIn(all_routes()),
                         [](const auto& test) { return route_name(test.param); });

}  // namespace
