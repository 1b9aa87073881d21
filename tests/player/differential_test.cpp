// vplay's export compared sample for sample with sox and ffmpeg decoding the same VOC files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/player/adpcm_encoder.hpp"
#include "tests/player/harness.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using namespace huskal::testing;
using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// How a case's VOC file comes about: a tool's command line writing in.voc, or bytes.
struct Case {
  const char* name;
  // Exactly one of `writer` and `bytes` is filled in each case.
  std::vector<std::string> writer;  // empty: use `bytes`
  Bytes bytes;
  // Compared by its text: "sox" picks sox as the decoder, and other values pick ffmpeg.
  const char* reference;  // "ffmpeg" or "sox"
};

// With -n sox reads no input, and synth makes 0.7 s of sound. A stereo file gets the sweep in one
// channel and the 440 Hz tone in the other, so swapped channels would show as a difference.
std::vector<std::string> sox_writes(const char* rate, const char* channels, const char* bits,
                                    const char* encoding) {
  return {"sox",    "-n",     "-r",    rate,  "-c",   channels,   "-b",   bits, "-e",
          encoding, "in.voc", "synth", "0.7", "sine", "300-3000", "sine", "440"};
}

// The lavfi source makes the sine itself, so no input file is needed. It is mono, and -ac 2
// spreads it over both channels.
std::vector<std::string> ffmpeg_writes(const char* codec, const char* channels) {
  return {"ffmpeg", "-v",     "error", "-f",  "lavfi", "-i", "sine=f=440:d=0.7:r=11025",
          "-ac",    channels, "-c:a",  codec, "in.voc"};
}

// A test signal: two sines and a slow sweep, deterministic.
double signal(std::size_t i, double rate_hz) {
  const double t = static_cast<double>(i) / rate_hz;
  // The amplitudes add up to 0.75, so the result stays within -0.75 to 0.75 and callers can scale
  // it without clipping. The second phase grows with t squared, which makes its pitch rise from
  // 200 Hz to 2000 Hz over one second.
  return 0.45 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * (200 + 900 * t) * t);
}

Bytes creative_file(Codec codec) {
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < 8001; ++i) {
    // Unsigned 8-bit sound rests at 128. The swing is at most 127 * 0.9 * 0.75, about 86, so the
    // value stays between 42 and 214 and the cast loses nothing.
    samples.push_back(static_cast<std::uint8_t>(std::lround(128 + 127 * 0.9 * signal(i, 8000))));
  }
  // The rate byte is a divisor: 1000000 / (256 - 131) = 8000 Hz, the rate the signal was computed
  // for.
  return VocWriter()
      .sound_data(131, codec, encode_creative_adpcm(codec, samples))
      .terminator()
      .bytes();
}

Bytes adpcm16_file(int channels) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i < 8000u * static_cast<std::size_t>(channels); ++i) {
    // Samples are interleaved. With two channels, sample 5 belongs to frame 2 and is the right
    // one, so it takes the shifted signal at half the level and the channels differ.
    const std::size_t frame = i / static_cast<std::size_t>(channels);
    const double value = (i % 2 == 1) ? signal(frame + 300, 8000) * 0.5 : signal(frame, 8000);
    samples.push_back(static_cast<std::int16_t>(std::lround(32767 * 0.9 * value)));
  }
  return VocWriter(0x0114)
      .new_sound_data(8000, 4, Channels{static_cast<std::uint8_t>(channels)}, Codec::adpcm16,
                      encode_adpcm16(samples, channels))
      .terminator()
      .bytes();
}

std::vector<Case> cases() {
  return {
      {"sox 8-bit mono", sox_writes("11025", "1", "8", "unsigned"), {}, "ffmpeg"},
      {"sox 8-bit stereo", sox_writes("22050", "2", "8", "unsigned"), {}, "ffmpeg"},
      {"sox 16-bit mono", sox_writes("16000", "1", "16", "signed"), {}, "ffmpeg"},
      {"sox 16-bit stereo", sox_writes("44100", "2", "16", "signed"), {}, "ffmpeg"},
      {"sox 8-bit mono read by sox", sox_writes("8000", "1", "8", "unsigned"), {}, "sox"},
      {"ffmpeg 8-bit mono", ffmpeg_writes("pcm_u8", "1"), {}, "ffmpeg"},
      {"ffmpeg 8-bit stereo", ffmpeg_writes("pcm_u8", "2"), {}, "ffmpeg"},
      {"ffmpeg 16-bit mono", ffmpeg_writes("pcm_s16le", "1"), {}, "ffmpeg"},
      {"ffmpeg 16-bit stereo", ffmpeg_writes("pcm_s16le", "2"), {}, "ffmpeg"},
      {"ffmpeg A-law mono", ffmpeg_writes("pcm_alaw", "1"), {}, "ffmpeg"},
      {"ffmpeg A-law stereo", ffmpeg_writes("pcm_alaw", "2"), {}, "ffmpeg"},
      {"ffmpeg u-law mono", ffmpeg_writes("pcm_mulaw", "1"), {}, "ffmpeg"},
      {"ffmpeg u-law stereo", ffmpeg_writes("pcm_mulaw", "2"), {}, "ffmpeg"},
      {"4-bit ADPCM", {}, creative_file(Codec::adpcm4), "sox"},
      {"2.6-bit ADPCM", {}, creative_file(Codec::adpcm2_6), "sox"},
      {"2-bit ADPCM", {}, creative_file(Codec::adpcm2), "sox"},
      {"ADPCM of a 16-bit source, mono", {}, adpcm16_file(1), "ffmpeg"},
      {"ADPCM of a 16-bit source, stereo", {}, adpcm16_file(2), "ffmpeg"},
  };
}

TEST(VplayAgainstPeers, ExportEqualsTheReferenceDecoding) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.writer.empty()) {
      write_file(dir / "in.voc", c.bytes);
    } else {
      // A tool that is absent or fails ends the test here, with its own message, rather than as a
      // puzzling difference in samples.
      const RunResult wrote = run_program(c.writer, dir.path());
      ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
    }
    // Both commands leave headerless signed 16-bit samples in ref.s16, so one reader serves either
    // reference.
    const std::vector<std::string> decode =
        std::string(c.reference) == "sox"
            ? std::vector<std::string>{"sox",    "in.voc", "-t", "raw",    "-e",
                                       "signed", "-b",     "16", "ref.s16"}
            : std::vector<std::string>{"ffmpeg", "-v",    "error", "-i",        "in.voc",
                                       "-f",     "s16le", "-c:a",  "pcm_s16le", "ref.s16"};
    const RunResult referenced = run_program(decode, dir.path());
    ASSERT_EQ(referenced.exit_code, 0) << referenced.err;
    const RunResult played = run_program({VPLAY_PATH, "-q", "-o", "out.wav", "in.voc"}, dir.path());
    ASSERT_EQ(played.exit_code, 0) << played.err;

    const std::vector<std::int16_t> expected = read_s16(dir / "ref.s16");
    const SoundFile got = read_sound_file(dir / "out.wav");
    // Without this, a reference decoder that wrote nothing would agree with an export that holds
    // nothing.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(got.samples.size(), expected.size());
    // Looking for the first difference reports one index instead of printing thousands of samples.
    // The sizes were asserted equal, so the index is valid in both vectors, and full agreement
    // ends at expected.size().
    std::size_t first_difference = 0;
    while (first_difference < expected.size() &&
           got.samples[first_difference] == expected[first_difference]) {
      ++first_difference;
    }
    EXPECT_EQ(first_difference, expected.size()) << "first different sample";
  }
}

}  // namespace
