// The VOC writer checked against files and decodings of sox and ffmpeg, and the worked ADPCM
// example.
#include <gtest/gtest.h>
#include <adpcm4_encoder.hpp>
#include <cmath>
#include <numbers>
#include <voc_writer.hpp>

#include "support/files.hpp"
#include "test_support.hpp"

namespace {

using huskal::testing::read_bytes;
using huskal::testing::run_shell;
using huskal::testing::shell_quoted;
using huskal::testing::TempDir;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// Samples are centred on 128, the silent level of unsigned 8-bit sound. An amplitude of at most
// 127 keeps every value within 1 to 255; with 128 a full peak would be 256 and wrap to 0 in the
// cast.
std::vector<std::uint8_t> sine_u8(std::size_t count, double cycles_per_sample, double amplitude) {
  std::vector<std::uint8_t> samples;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = 128.0 + amplitude * std::sin(2.0 * std::numbers::pi * cycles_per_sample *
                                                      static_cast<double>(i));
    samples.push_back(static_cast<std::uint8_t>(std::lround(value)));
  }
  return samples;
}

// Gives the signed 16-bit form in which decoder output is compared: 0 becomes -32768, 128 becomes
// 0 and 255 becomes 32512, so nothing leaves the 16-bit range.
std::vector<std::int16_t> widened(const std::vector<std::uint8_t>& samples) {
  std::vector<std::int16_t> out;
  for (const std::uint8_t sample : samples) {
    out.push_back(static_cast<std::int16_t>((sample - 128) * 256));
  }
  return out;
}

TEST(VocHeader, MatchesTheHeaderSoxWrites) {
  TempDir dir;
  const std::filesystem::path file = dir / "x.voc";
  ASSERT_EQ(run_shell("sox -n -r 8000 -c 1 -b 8 -e unsigned " + shell_quoted(file.string()) +
                      " synth 0.01 sine 440"),
            0);
  const auto written = read_bytes(file);
  ASSERT_GE(written.size(), vocwrite::voc_header_size);
  const std::vector<std::uint8_t> sox_header(written.begin(),
                                             written.begin() + vocwrite::voc_header_size);
  const auto header = vocwrite::voc_header(vocwrite::voc_version_1_10);
  EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), sox_header);
}

// The check word is the complement of the version plus 0x1234, cut to 16 bits: for 0x010A that is
// 0xFEF5 + 0x1234 = 0x11129, kept as 0x1129.
TEST(VocHeader, CheckWordsOfBothVersions) {
  struct Case {
    std::uint16_t version;
    std::uint16_t check;
  };
  // The values the format description gives.
  // clang-format off
  const Case cases[] = {
      {0x010A, 0x1129},
      {0x0114, 0x111F},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(vocwrite::check_word(c.version), c.check);
    const auto header = vocwrite::voc_header(c.version);
    EXPECT_EQ(header[24] | header[25] << 8, c.check);
  }
}

// The constant is 256 - 1000000 / rate, rounded to the nearest whole number. For 22050 Hz this is
// 256 - 45.35 = 210.65, so 211, which truncation would miss; 211 in turn means 1000000 / 45 =
// 22222.2 Hz.
TEST(TimeConstants, GiveTheRatesOfTheFormatDescription) {
  struct Case {
    double rate_hz;
    std::uint8_t tc;
    double real_rate_hz;
  };
  // clang-format off
  const Case cases[] = {
      {11025.0, 165, 10989.0},
      {22050.0, 211, 22222.2},
      {8000.0, 131, 8000.0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate_hz);
    EXPECT_EQ(vocwrite::time_constant(c.rate_hz), c.tc);
    EXPECT_NEAR(1'000'000.0 / (256 - c.tc), c.real_rate_hz, 0.1);
  }
}

// The first sample is stored whole as the reference byte and the other eight take one 4-bit code
// each, so nine samples fit in five bytes. The same code 7 moves the output by 7, 15, 30 and then
// 59, where it reaches 255: what a code means depends on the codes before it.
TEST(Adpcm4Encoder, ReproducesTheWorkedExample) {
  // Reference 0x90, codes 7 7 7 7 8 8 0 0.
  const std::vector<std::uint8_t> samples = {144, 151, 166, 196, 255, 251, 249, 250, 250};
  const auto encoding = vocwrite::encode_adpcm4(samples);
  EXPECT_EQ(encoding.data, (std::vector<std::uint8_t>{0x90, 0x77, 0x77, 0x88, 0x00}));
  EXPECT_EQ(encoding.decoded, samples);
}

// After the reference 128 there is a single code for 130, which fills half a byte. The other half
// gets a code that keeps the output at 130, so the decoding is one sample longer than the input.
TEST(Adpcm4Encoder, OddCodeCountIsPaddedWithTheLastSample) {
  const std::vector<std::uint8_t> samples = {128, 130};
  const auto encoding = vocwrite::encode_adpcm4(samples);
  ASSERT_EQ(encoding.data.size(), 2u);
  EXPECT_EQ(encoding.decoded.size(), 3u);
  EXPECT_EQ(encoding.decoded[1], 130);
  EXPECT_EQ(encoding.decoded[2], 130);
}

// sox decodes single-block 4-bit files as the format describes, so what it
// makes of an encoded file must be the encoder's own decoded samples.
TEST(Adpcm4Encoder, SoxDecodesWhatTheEncoderPredicts) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> samples;
  };
  std::vector<std::uint8_t> steps;
  for (int i = 0; i < 400; ++i) {
    // Runs of 50 samples alternate between 30 and 220. Each jump is 190, far beyond the largest
    // move of 59 in the worked example, so the encoder needs several codes to catch up.
    steps.push_back(i / 50 % 2 == 0 ? 30 : 220);
  }
  const Case cases[] = {
      {"slow sine", sine_u8(2000, 0.01, 60.0)},
      {"fast sine", sine_u8(2001, 0.15, 40.0)},
      {"square steps", steps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto encoding = vocwrite::encode_adpcm4(c.samples);
    VocWriter voc;
    voc.sound_data(vocwrite::time_constant(8000.0), Codec::adpcm4, encoding.data).terminator();
    const std::filesystem::path voc_file = dir / "a.voc";
    const std::filesystem::path raw_file = dir / "a.s16";
    huskal::testing::write_file(voc_file, voc.bytes());
    ASSERT_EQ(run_shell("sox " + shell_quoted(voc_file.string()) + " -t raw -e signed -b 16 " +
                        shell_quoted(raw_file.string())),
              0);
    // The comparison is with encoding.decoded and not with the input, because the coding loses
    // detail and may add a padding sample.
    EXPECT_EQ(huskal::testing::s16_samples(read_bytes(raw_file)), widened(encoding.decoded));
  }
}

// ffmpeg reads the PCM layouts the demo sounds use; its decoding is the reference.
TEST(VocWriter, FfmpegDecodesEachPcmLayout) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<std::int16_t> samples;
  };
  const auto tone = sine_u8(1000, 0.02, 100.0);
  const std::span<const std::uint8_t> tone_span(tone);
  std::vector<std::int16_t> tone16;
  // The samples alternate left and right. The right channel has half the amplitude and the
  // opposite sign, so swapped or merged channels show: sample 50 is 19950 and sample 51 is -9992.
  for (std::size_t i = 0; i < 1000; ++i) {
    tone16.push_back(static_cast<std::int16_t>(std::lround(
        20000.0 * std::sin(0.03 * static_cast<double>(i)) * (i % 2 == 0 ? 1.0 : -0.5))));
  }

  VocWriter continued;
  continued.sound_data(vocwrite::time_constant(11025.0), Codec::pcm_u8, tone_span.first(300))
      .continuation(tone_span.subspan(300))
      .terminator();
  VocWriter stereo8;
  // Block 8 must come directly before the block 1 it describes, whose own rate and codec it
  // overrides. Block 1 states 44100 Hz, the 22050 Hz of both channels together. The tone is taken
  // as 500 left and right pairs.
  stereo8
      .extended(vocwrite::time_constant16(22050.0, Channels::stereo), Codec::pcm_u8,
                Channels::stereo)
      .sound_data(vocwrite::time_constant(44100.0), Codec::pcm_u8, tone)
      .terminator();
  VocWriter stereo16(vocwrite::voc_version_1_20);
  stereo16.new_sound_data(22050, 16, Channels::stereo, Codec::pcm_s16, vocwrite::s16_bytes(tone16))
      .terminator();

  const Case cases[] = {
      {"block 1 and block 2", continued.bytes(), widened(tone)},
      {"block 8 stereo and block 1", stereo8.bytes(), widened(tone)},
      {"block 9 16-bit stereo", stereo16.bytes(), tone16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path voc_file = dir / "p.voc";
    const std::filesystem::path raw_file = dir / "p.s16";
    huskal::testing::write_file(voc_file, c.file);
    ASSERT_EQ(run_shell("ffmpeg -nostdin -v error -i " + shell_quoted(voc_file.string()) +
                        " -f s16le -c:a pcm_s16le " + shell_quoted(raw_file.string())),
              0);
    EXPECT_EQ(huskal::testing::s16_samples(read_bytes(raw_file)), c.samples);
  }
}

// Each block but the terminator is a type byte, a three-byte length with the low byte first, then
// that many bytes of data. The text length of 3 counts the closing zero after "hi"; the terminator
// is a single zero with no length.
TEST(VocWriter, BlocksWithoutSoundHaveTheirFixedLayout) {
  VocWriter voc;
  voc.silence(0x1234, 0xA5).marker(7).text("hi").repeat_start(0xFFFF).repeat_end().terminator();
  const std::vector<std::uint8_t> blocks(voc.bytes().begin() + vocwrite::voc_header_size,
                                         voc.bytes().end());
  const std::vector<std::uint8_t> expected = {3, 3, 0, 0, 0x34, 0x12, 0xA5,  // silence
                                              4, 2, 0, 0, 7,    0,           // marker
                                              5, 3, 0, 0, 'h',  'i',  0,     // text
                                              6, 2, 0, 0, 0xFF, 0xFF,        // repeat start
                                              7, 0, 0, 0,                    // repeat end
                                              0};
  EXPECT_EQ(blocks, expected);
}

}  // namespace
