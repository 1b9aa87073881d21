// Tests of the VOC reader on crafted files: every block type, codec and rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "player/voc/reader.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using vocwrite::Bytes;
using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;
using namespace huskal::voc;

// A run of sound at one rate and channel count, as the reader gave it.
struct Segment {
  double rate_hz;
  int channels;
  std::vector<std::int16_t> samples;
  // Compares the rates exactly, which suits two readings of the same file. Rates written by hand
  // are compared with a tolerance instead.
  bool operator==(const Segment&) const = default;
};

// Everything one run of the reader gave, gathered so that two runs can be compared. An Error event
// ends the run before any totals, and an End event leaves error empty, so at most one of the two
// is set. Neither is set if the reader didn't end.
struct Decoded {
  std::vector<Segment> segments;
  std::vector<ProblemKind> warnings;
  std::optional<ProblemKind> error;
  std::vector<std::uint16_t> markers;
  std::vector<std::string> texts;
  std::uint64_t frames = 0;
  std::optional<Totals> totals;  // what the End event carried
  // Every warning and the error, with its offset and text.
  std::vector<std::string> problems;
};

// Joins offset and text so that comparing two runs also shows a problem reported at another place
// or in other words, which the kind alone would hide.
std::string problem_line(const Problem& problem) {
  return std::to_string(problem.offset) + ": " + problem.text;
}

Decoded decode_from(ByteSource& source, ReaderOptions options = {}) {
  Reader reader(source, options);
  Decoded out;
  // The bound turns a reader that goes on forever into a failed test instead of a hanging one. It
  // counts events, not bytes or samples.
  for (int guard = 0; guard < 1'000'000; ++guard) {
    // The event is held by reference, so whatever is needed from it is copied into the result
    // before the next call.
    const Event& event = reader.next();
    if (const auto* sound = std::get_if<Sound>(&event)) {
      out.frames += sound->frames;
      // Neighbouring sounds of the same rate and channel count are joined. How many Sound events
      // the reader makes depends on how the bytes arrive; joined, the segments can be compared
      // between read sizes and with hand-written ones. The test for an empty list has to come
      // first, as back() needs an element.
      if (out.segments.empty() || out.segments.back().rate_hz != sound->rate_hz ||
          out.segments.back().channels != sound->channels) {
        out.segments.push_back({sound->rate_hz, sound->channels, {}});
      }
      out.segments.back().samples.insert(out.segments.back().samples.end(), sound->samples.begin(),
                                         sound->samples.end());
    } else if (const auto* marker = std::get_if<Marker>(&event)) {
      out.markers.push_back(marker->value);
    } else if (const auto* text = std::get_if<Text>(&event)) {
      out.texts.push_back(text->text);
    } else if (const auto* warning = std::get_if<Warning>(&event)) {
      out.warnings.push_back(warning->problem.kind);
      out.problems.push_back(problem_line(warning->problem));
    } else if (const auto* error = std::get_if<Error>(&event)) {
      out.error = error->problem.kind;
      out.problems.push_back(problem_line(error->problem));
      return out;
    } else if (const auto* end = std::get_if<End>(&event)) {
      out.totals = end->totals;
      return out;
    }
  }
  ADD_FAILURE() << "the reader did not end";
  return out;
}

// max_read_bytes limits what the source hands over in one read: SIZE_MAX sets no practical limit,
// and 1 feeds the reader byte by byte.
Decoded decode(const Bytes& file, std::size_t max_read_bytes, ReaderOptions options = {}) {
  MemorySource source(file, max_read_bytes);
  return decode_from(source, options);
}

// 8-bit unsigned values as the decoder gives them.
std::vector<std::int16_t> u8(std::initializer_list<int> values) {
  std::vector<std::int16_t> out;
  for (int v : values) {
    // Moves the middle value 128 to zero and spreads the range over 16 bits: 0 gives -32768, 128
    // gives 0 and 255 gives 32512, so the result fits.
    out.push_back(static_cast<std::int16_t>((v - 128) * 256));
  }
  return out;
}

std::vector<std::int16_t> repeated(const std::vector<std::int16_t>& part, int times) {
  std::vector<std::int16_t> out;
  for (int i = 0; i < times; ++i) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// A crafted file and what reading it must give. The defaults stand for a file that reads without
// warnings or an error, so a case names just what differs.
struct Case {
  const char* name;
  Bytes file;
  std::vector<Segment> segments;
  std::vector<ProblemKind> warnings = {};
  std::optional<ProblemKind> error = std::nullopt;
  // How often an endless repeat is played; 0 sets no bound. The case of an endless repeat without
  // sound leaves it at 0, so there the reader has to stop by itself.
  std::uint32_t endless_loops = 0;
};

// TC 156 gives exactly 10 000 Hz, TC 206 20 000 Hz.
constexpr std::uint8_t tc_10k = 156;
// The rate is 1,000,000 / (256 - TC): 256 - 206 = 50 gives 20000, and 256 - 156 = 100 gives 10000.
// TC 165 leaves 91, hence the rate of 1e6 / 91 in a case below.
constexpr std::uint8_t tc_20k = 206;

// Expected samples: the worked example of the format notes and hand-computed
// steps of each ADPCM variant (reference byte first, then the codes).
const std::vector<std::int16_t> worked_example = u8({144, 151, 166, 196, 255, 251, 249, 250, 250});

// In the 4-bit worked example the reference 144 is itself the first sample. The four codes 7 then
// add 7, 15, 30 and 60, the last stopped at 255; the two codes 8 take off 4 and 2; the two codes 0
// add 1 and 0. A type 8 block has a finer rate, 256,000,000 / (65536 - TC), shared between the
// channels: 65536 - 16000 gives 16000, thus 8000 Hz in stereo.
std::vector<Case> cases() {
  return {
      {"8-bit PCM",
       VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x00, 0x80, 0xFF}).terminator().bytes(),
       {{10000, 1, {-32768, 0, 32512}}}},
      {"rate from TC is not rounded",
       VocWriter().sound_data(165, Codec::pcm_u8, {0x80}).terminator().bytes(),
       {{1e6 / 91, 1, {0}}}},
      {"4-bit ADPCM worked example",
       VocWriter()
           .sound_data(tc_10k, Codec::adpcm4, {0x90, 0x77, 0x77, 0x88, 0x00})
           .terminator()
           .bytes(),
       {{10000, 1, worked_example}}},
      {"4-bit ADPCM goes on in a continuation without a reference byte",
       VocWriter()
           .sound_data(tc_10k, Codec::adpcm4, {0x90, 0x77})
           .continuation({0x77, 0x88, 0x00})
           .terminator()
           .bytes(),
       {{10000, 1, worked_example}}},
      {"every sound block starts a new ADPCM transfer",
       VocWriter()
           .sound_data(tc_10k, Codec::adpcm4, {0x90, 0x77})
           .sound_data(tc_10k, Codec::adpcm4, {0x90, 0x77})
           .terminator()
           .bytes(),
       {{10000, 1, repeated(u8({144, 151, 166}), 2)}}},
      {"2.6-bit ADPCM",
       VocWriter().sound_data(tc_10k, Codec::adpcm2_6, {128, 0b011'011'11}).terminator().bytes(),
       {{10000, 1, u8({128, 131, 138, 128})}}},
      {"2-bit ADPCM",
       VocWriter().sound_data(tc_10k, Codec::adpcm2, {100, 0b01'01'11'00}).terminator().bytes(),
       {{10000, 1, u8({100, 101, 104, 98, 102})}}},
      {"16-bit PCM in a type 1 block",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_s16, {0x34, 0x12, 0xFF, 0xFF})
           .terminator()
           .bytes(),
       {{10000, 1, {0x1234, -1}}}},
      {"silence is count + 1 zero samples at its own rate",
       VocWriter()
           .sound_data(tc_20k, Codec::pcm_u8, {0x81})
           .silence(9, tc_10k)
           .sound_data(tc_20k, Codec::pcm_u8, {0x82})
           .terminator()
           .bytes(),
       {{20000, 1, {256}}, {10000, 1, std::vector<std::int16_t>(10, 0)}, {20000, 1, {512}}}},
      {"rate change between blocks",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81, 0x82})
           .sound_data(tc_20k, Codec::pcm_u8, {0x83})
           .terminator()
           .bytes(),
       {{10000, 1, {256, 512}}, {20000, 1, {768}}}},
      {"finite repeat plays count + 1 times",
       VocWriter()
           .repeat_start(2)
           .sound_data(tc_10k, Codec::pcm_u8, {0x81, 0x82})
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, {0x80})
           .terminator()
           .bytes(),
       {{10000, 1, {256, 512, 256, 512, 256, 512, 0}}}},
      {"nested repeats multiply",
       VocWriter()
           .repeat_start(1)
           .repeat_start(2)
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .repeat_end()
           .repeat_end()
           .terminator()
           .bytes(),
       {{10000, 1, repeated({256}, 6)}}},
      {"endless repeat bounded by the loop count",
       VocWriter()
           .repeat_start(0xFFFF)
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, {0x80})
           .terminator()
           .bytes(),
       {{10000, 1, {256, 256, 256, 0}}},
       {},
       std::nullopt,
       3},
      {"endless repeat without sound ends instead of spinning",
       VocWriter()
           .repeat_start(0xFFFF)
           .marker(1)
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       {{10000, 1, {256}}}},
      {"repeat end without start is ignored",
       VocWriter().repeat_end().sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::repeat}},
      {"repeat start without end plays the rest once",
       VocWriter().repeat_start(3).sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes(),
       {{10000, 1, {256}}}},
      {"type 8 stereo applies to the next type 1 block",
       VocWriter()
           .extended(65536 - 16000, Codec::pcm_u8, Channels::stereo)
           .sound_data(0, Codec::pcm_u8, {0x81, 0x7F, 0x82, 0x7E})
           .sound_data(tc_10k, Codec::pcm_u8, {0x80})
           .terminator()
           .bytes(),
       {{8000, 2, {256, -256, 512, -512}}, {10000, 1, {0}}}},
      {"type 8 mono with TC 0 has a finite rate",
       VocWriter()
           .extended(0, Codec::pcm_u8, Channels::mono)
           .sound_data(0, Codec::pcm_u8, {0x80})
           .terminator()
           .bytes(),
       {{256e6 / 65536, 1, {0}}}},
      {"type 8 codec wins over a different type 1 codec",
       VocWriter()
           .extended(65536 - 16000, Codec::pcm_s16, Channels::stereo)
           .sound_data(0, Codec::pcm_u8, {0x01, 0x00, 0x02, 0x00})
           .terminator()
           .bytes(),
       {{8000, 2, {1, 2}}},
       {ProblemKind::bad_value}},
      {"type 8 with an unknown mode is ignored",
       VocWriter()
           .block(8, {0, 0, 0, 2})
           .sound_data(tc_10k, Codec::pcm_u8, {0x80})
           .terminator()
           .bytes(),
       {{10000, 1, {0}}},
       {ProblemKind::bad_value}},
      {"type 9 8-bit stereo",
       VocWriter(0x0114)
           .new_sound_data(11025, 8, Channels::stereo, Codec::pcm_u8, {0x81, 0x7F})
           .terminator()
           .bytes(),
       {{11025, 2, {256, -256}}}},
      {"type 9 16-bit",
       VocWriter(0x0114)
           .new_sound_data(44100, 16, Channels::mono, Codec::pcm_s16, {0x00, 0x80, 0xFF, 0x7F})
           .terminator()
           .bytes(),
       {{44100, 1, {-32768, 32767}}}},
      {"type 9 codec 0 with 16 bits is 16-bit PCM",
       VocWriter(0x0114)
           .new_sound_data(8000, 16, Channels::mono, Codec::pcm_u8, {0x02, 0x01})
           .terminator()
           .bytes(),
       {{8000, 1, {0x0102}}}},
      {"type 9 A-law",
       VocWriter(0x0114)
           .new_sound_data(8000, 8, Channels::mono, Codec::alaw, {0xD5, 0x55, 0x2A, 0xAA})
           .terminator()
           .bytes(),
       {{8000, 1, {8, -8, -32256, 32256}}}},
      {"type 9 u-law",
       VocWriter(0x0114)
           .new_sound_data(8000, 8, Channels::mono, Codec::mulaw, {0xFF, 0x7F, 0x00, 0x80})
           .terminator()
           .bytes(),
       {{8000, 1, {0, 0, -32124, 32124}}}},
      {"type 9 4-bit ADPCM",
       VocWriter(0x0114)
           .new_sound_data(8000, 4, Channels::mono, Codec::adpcm4, {0x90, 0x77, 0x77, 0x88, 0x00})
           .terminator()
           .bytes(),
       {{8000, 1, worked_example}}},
      {"type 9 2.6-bit ADPCM",
       VocWriter(0x0114)
           .new_sound_data(8000, 3, Channels::mono, Codec::adpcm2_6, {128, 0b011'011'11})
           .terminator()
           .bytes(),
       {{8000, 1, u8({128, 131, 138, 128})}}},
      {"type 9 2-bit ADPCM",
       VocWriter(0x0114)
           .new_sound_data(8000, 2, Channels::mono, Codec::adpcm2, {100, 0b01'01'11'00})
           .terminator()
           .bytes(),
       {{8000, 1, u8({100, 101, 104, 98, 102})}}},
      {"type 9 ADPCM of a 16-bit source",
       VocWriter(0x0114)
           .new_sound_data(8000, 4, Channels::mono, Codec::adpcm16, {0x70})
           .terminator()
           .bytes(),
       {{8000, 1, {958, 1103}}}},
      {"16-bit sample and stereo frame cut by a continuation",
       VocWriter(0x0114)
           .new_sound_data(8000, 16, Channels::stereo, Codec::pcm_s16, {0x01})
           .continuation({0x02, 0x03})
           .continuation({0x04, 0x05, 0x06, 0x07, 0x08})
           .terminator()
           .bytes(),
       {{8000, 2, {0x0201, 0x0403, 0x0605, 0x0807}}}},
      {"markers and text make no sound",
       VocWriter()
           .marker(7)
           .text("hello")
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       {{10000, 1, {256}}}},
      {"blocks start at the header size",
       VocWriter(0x010A, 32).sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes(),
       {{10000, 1, {256}}}},
      {"bytes after the terminator are ignored",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .sound_data(tc_10k, Codec::pcm_u8, {0x82})
           .bytes(),
       {{10000, 1, {256}}}},
      {"a file without terminator ends at its end",
       VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81}).bytes(),
       {{10000, 1, {256}}}},
      {"a truncated last block plays what it holds",
       [] {
         Bytes file =
             VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81, 0x82, 0x83, 0x84}).bytes();
         // Takes off the last two samples while the block's length still promises four. The two
         // that are left, 0x81 and 0x82, must play as 256 and 512 before the warning's cause ends
         // the file.
         file.resize(file.size() - 2);
         return file;
       }(),
       {{10000, 1, {256, 512}}},
       {ProblemKind::truncated}},
      {"a cut block header is a warning",
       VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81}).raw({0x01, 0x05}).bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::truncated}},
      {"an unknown block type is skipped",
       VocWriter()
           .block(0x42, {1, 2, 3})
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::unknown_block}},
      {"an unknown codec is skipped with its continuations",
       VocWriter()
           .sound_data(tc_10k, Codec{5}, {1, 2})
           .continuation({3, 4})
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::unknown_codec}},
      {"type 9 with rate 0 is skipped",
       VocWriter(0x0114)
           .new_sound_data(0, 8, Channels::mono, Codec::pcm_u8, {0x81})
           .sound_data(tc_10k, Codec::pcm_u8, {0x82})
           .terminator()
           .bytes(),
       {{10000, 1, {512}}},
       {ProblemKind::bad_value}},
      {"type 9 with 0 channels is skipped",
       VocWriter(0x0114)
           .new_sound_data(8000, 8, Channels{0}, Codec::pcm_u8, {0x81})
           .sound_data(tc_10k, Codec::pcm_u8, {0x82})
           .terminator()
           .bytes(),
       {{10000, 1, {512}}},
       {ProblemKind::bad_value}},
      {"a block shorter than its fixed part is skipped",
       VocWriter().block(3, {1}).sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::bad_value}},
      {"a continuation without a sound block is skipped",
       VocWriter()
           .continuation({1, 2})
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::bad_value}},
      {"a block length past the end of the file",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .raw({0x04, 0xFF, 0xFF, 0xFF, 0x01})
           .bytes(),
       {{10000, 1, {256}}},
       {ProblemKind::truncated}},
      {"a wrong check word with a good signature is a warning",
       [] {
         Bytes file = VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes();
         // Bytes 24 and 25 of the header are the check word. Flipping one bit breaks it and leaves
         // the signature whole, so the file is still known by the signature.
         file[24] ^= 1;
         return file;
       }(),
       {{10000, 1, {256}}},
       {ProblemKind::check_word}},
      {"a damaged signature with a good check word is accepted",
       [] {
         Bytes file = VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81}).terminator().bytes();
         // The reverse of the case before: the signature is damaged and the check word still
         // matches the version, which is enough to accept the file, here without a warning.
         file[0] = 'X';
         return file;
       }(),
       {{10000, 1, {256}}}},
      {"not a VOC file", Bytes(40, 'a'), {}, {}, ProblemKind::not_voc},
      {"too short to be a VOC file", Bytes(10, 0), {}, {}, ProblemKind::not_voc},
      {"header size below 26",
       [] {
         Bytes file = VocWriter().terminator().bytes();
         // Byte 20 is the low byte of the header size, which drops from 26 to 20. Blocks would
         // then start inside the header's own fields, so the file is refused.
         file[20] = 20;
         return file;
       }(),
       {},
       {},
       ProblemKind::not_voc},
  };
}

// Compares warnings by kind and in order, so an extra warning fails a case as much as a missing
// one. Their offsets and texts are checked by a later test.
TEST(VocReader, CraftedFilesGiveTheirExactSamples) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ReaderOptions options;
    options.endless_loops = c.endless_loops;
    const Decoded got = decode(c.file, SIZE_MAX, options);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.warnings, c.warnings);
    // Stops the case here on a mismatch, because the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(got.segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_NEAR(got.segments[i].rate_hz, c.segments[i].rate_hz, 1e-6);
      EXPECT_EQ(got.segments[i].channels, c.segments[i].channels);
      EXPECT_EQ(got.segments[i].samples, c.segments[i].samples);
    }
  }
}

// With one byte per read, every header field of more than one byte, 16-bit sample and stereo frame
// arrives in parts. The reader has to carry those parts over, and the result must not show where
// the reads ended.
TEST(VocReader, OneByteAtATimeEqualsWhole) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    ReaderOptions options;
    options.endless_loops = c.endless_loops;
    const Decoded whole = decode(c.file, SIZE_MAX, options);
    const Decoded bytewise = decode(c.file, 1, options);
    EXPECT_EQ(bytewise.segments, whole.segments);
    EXPECT_EQ(bytewise.warnings, whole.warnings);
    EXPECT_EQ(bytewise.error, whole.error);
  }
}

// Counting, which multiplies a repeat's passes out, against decoding, which
// walks them: the same frames, seconds and widest format.
void expect_counted_as_decoded(const Bytes& file, std::uint32_t endless_loops) {
  ReaderOptions options;
  options.endless_loops = endless_loops;
  const Decoded decoded = decode(file, SIZE_MAX, options);
  // The same options serve both runs apart from this field, so the bound on endless repeats is the
  // same for both. With different bounds the frames could not agree.
  options.samples = Samples::count;
  const Decoded counted = decode(file, SIZE_MAX, options);
  EXPECT_EQ(counted.error, decoded.error);
  // A file that ends in an error carries no totals, so the matching error is all there is to
  // compare.
  if (decoded.error) {
    return;
  }
  ASSERT_TRUE(counted.totals && decoded.totals);
  // The frames gathered from the Sound events are the yardstick, first for the counted total and
  // then for the total the decoding run itself reports.
  EXPECT_EQ(counted.totals->length.frames, decoded.frames);
  EXPECT_EQ(decoded.totals->length.frames, decoded.frames);
  // Seconds get a tolerance because one side multiplies where the other adds up, and
  // floating-point sums depend on the steps. Frames are whole numbers and must match exactly.
  EXPECT_NEAR(counted.totals->length.seconds, decoded.totals->length.seconds, 1e-9);
  EXPECT_EQ(counted.totals->max_rate_hz, decoded.totals->max_rate_hz);
  EXPECT_EQ(counted.totals->max_channels, decoded.totals->max_channels);
  EXPECT_EQ(counted.totals->endless, decoded.totals->endless);
}

TEST(VocReader, CountingGivesTheDecodedFrames) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    expect_counted_as_decoded(c.file, c.endless_loops);
  }
}

// Files whose repeat passes do not all play alike: a block boundary that cuts
// a 16-bit sample or a stereo frame differently in each pass, a type 8 block
// that changes the next pass's sound, a reference byte still to come, a
// sound that stops its continuations.
TEST(VocReader, RepeatsWhosePassesDifferAreCountedAsTheyPlay) {
  // Three bytes of a four-byte stereo frame, so the next continuation byte completes it. It
  // returns the unfinished writer, and each case appends its own repeats and terminator.
  const auto s16_stereo = [] {
    return VocWriter(0x0114).new_sound_data(8000, 16, Channels::stereo, Codec::pcm_s16, {1, 2, 3});
  };
  // A count of 1 means two passes, so eighteen levels written out in full would be 2^18 = 262,144
  // one-byte continuations. The reader stops following at some depth; what is checked is that
  // counting and decoding treat the excess levels alike.
  const Bytes deep = [] {
    VocWriter file(0x0114);
    file.new_sound_data(8000, 16, Channels::stereo, Codec::pcm_s16, {1});
    for (int i = 0; i < 18; ++i) {
      file.repeat_start(1);
    }
    file.continuation({2});
    for (int i = 0; i < 18; ++i) {
      file.repeat_end();
    }
    return file.terminator().bytes();
  }();
  struct RepeatCase {
    const char* name;
    Bytes file;
    std::uint32_t endless_loops;
  };
  // In the first case 3 bytes, five passes of 1 and a last byte make 9, so frames end in passes 1
  // and 5 and one byte is left over. In the second, 1 + 7 * 3 = 22 bytes make 11 samples, and the
  // passes give 2 and 1 in turn. In the empty ADPCM block, the first pass gives the reference and
  // two codes, 3 samples; the later passes read both bytes as codes, 4 samples each, so 11 in all.
  // Multiplying the first pass would miss each of these.
  const RepeatCase repeat_cases[] = {
      {"a stereo frame cut a new way each pass",
       s16_stereo()
           .repeat_start(4)
           .continuation({5})
           .repeat_end()
           .continuation({7})
           .terminator()
           .bytes(),
       1},
      {"a 16-bit sample cut every other pass",
       VocWriter(0x0114)
           .new_sound_data(8000, 16, Channels::mono, Codec::pcm_s16, {1})
           .repeat_start(6)
           .continuation({1, 2, 3})
           .repeat_end()
           .terminator()
           .bytes(),
       1},
      {"a type 8 block at the end of a pass changes the next one",
       VocWriter()
           .repeat_start(2)
           .sound_data(tc_10k, Codec::pcm_u8, {0x81, 0x82})
           .extended(65536 - 16000, Codec::pcm_u8, Channels::stereo)
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, {0x83, 0x84})
           .terminator()
           .bytes(),
       1},
      {"an unplayable sound block stops the continuations of later passes",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .repeat_start(3)
           .continuation({0x82, 0x83})
           .sound_data(tc_10k, Codec{5}, {0x84})
           .repeat_end()
           .terminator()
           .bytes(),
       1},
      {"the reference byte of an empty ADPCM block comes in the first pass only",
       VocWriter()
           .sound_data(tc_10k, Codec::adpcm4, {})
           .repeat_start(2)
           .continuation({0x90, 0x77})
           .repeat_end()
           .terminator()
           .bytes(),
       1},
      {"nested repeats whose passes shift the cut, with a part round left",
       s16_stereo()
           .repeat_start(2)
           .repeat_start(0x1001)
           .continuation({1})
           .repeat_end()
           .continuation({2, 3})
           .repeat_end()
           .terminator()
           .bytes(),
       1},
      {"an endless repeat with a shifting cut, bounded by the loops",
       s16_stereo()
           .repeat_start(0xFFFF)
           .continuation({1, 2, 3})
           .repeat_start(2)
           .continuation({4})
           .repeat_end()
           .repeat_end()
           .terminator()
           .bytes(),
       7},
      {"repeats nested deeper than the reader follows", deep, 1},
      {"a repeat of a continuation without sound ends after one pass",
       VocWriter()
           .sound_data(tc_10k, Codec{5}, {1})
           .repeat_start(9)
           .continuation({1})
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, {0x81})
           .terminator()
           .bytes(),
       1},
  };
  for (const RepeatCase& c : repeat_cases) {
    SCOPED_TRACE(c.name);
    expect_counted_as_decoded(c.file, c.endless_loops);
  }
}

// Counts a file without decoding it.
Totals counted(const Bytes& file, std::uint32_t endless_loops) {
  // The fields in order: count instead of decoding, follow the repeats as they would play, and the
  // bound for endless ones.
  ReaderOptions options{Samples::count, Repeats::follow, endless_loops};
  const Decoded got = decode(file, SIZE_MAX, options);
  EXPECT_FALSE(got.error);
  // If no End event came, empty totals are returned, so the caller's checks fail with readable
  // values instead of reading an empty optional.
  return got.totals.value_or(Totals{});
}

// Nested repeats of 65,535 passes: counted from the block structure, never by
// walking the passes, so the count is exact, saturates, or says endless.
TEST(VocReader, NestedLongRepeatsAreCountedFromTheirCounts) {
  // Puts one block of two samples inside depth repeats of the same count. A count of n means n + 1
  // passes, except 0xFFFF, which means endless; 0xFFFE is therefore the longest finite repeat,
  // with 65,535 passes.
  const auto nested = [](int depth, std::uint16_t count) {
    VocWriter file;
    for (int i = 0; i < depth; ++i) {
      file.repeat_start(count);
    }
    file.sound_data(tc_10k, Codec::pcm_u8, {0x81, 0x82});
    for (int i = 0; i < depth; ++i) {
      file.repeat_end();
    }
    return file.terminator().bytes();
  };
  const Totals two = counted(nested(2, 0xFFFE), 1);
  // 65,535 * 65,535 * 2 is 8,589,672,450 frames, more than 32 bits hold. At 10000 Hz that is
  // 858,967.245 s.
  EXPECT_EQ(two.length.frames, 65535ull * 65535 * 2);
  EXPECT_DOUBLE_EQ(two.length.seconds, 65535.0 * 65535 * 2 / 10000);
  EXPECT_FALSE(two.endless);

  const Totals sixteen = counted(nested(16, 0xFFFE), 1);
  // Sixteen levels are far beyond 64 bits, so the count stops at the largest value instead of
  // wrapping round. The repeat is still finite, which is why a caller has to look at the endless
  // flag and not at this value.
  EXPECT_EQ(sixteen.length.frames, UINT64_MAX);
  EXPECT_FALSE(sixteen.endless);

  // With a bound of 0 the length really has no end, and the frames hold the same largest value as
  // above. The highest rate is still found, as it needs a single pass.
  const Totals endless = counted(nested(16, 0xFFFF), 0);
  EXPECT_TRUE(endless.endless);
  EXPECT_EQ(endless.length.frames, UINT64_MAX);
  EXPECT_EQ(endless.max_rate_hz, 10000);

  // The bound applies at each level: 3 outer passes of 3 inner ones of 2 frames are 18. The flag
  // still says endless, since it describes the file and not the bounded playing.
  const Totals looped = counted(nested(2, 0xFFFF), 3);
  EXPECT_TRUE(looped.endless);
  EXPECT_EQ(looped.length.frames, 3u * 3 * 2);
}

// A file with the name to show when a check on it fails.
struct NamedFile {
  std::string name;
  Bytes file;
};

// Twenty damaged copies of each crafted file: a few bytes changed at random
// places, and one copy in four cut short.
std::vector<NamedFile> damaged_copies() {
  // The fixed seed makes the same copies on each run, so a failing copy can be found again by its
  // name. Adding a case to the list changes the copies of those after it.
  std::uint32_t seed = 12345;
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainders below are taken.
    return seed >> 8;
  };
  std::vector<NamedFile> copies;
  for (const Case& c : cases()) {
    for (int round = 0; round < 20; ++round) {
      Bytes file = c.file;
      // One to four changes; two of them may hit the same byte, and a new value may equal the old
      // one.
      const unsigned changes = 1 + random() % 4;
      for (unsigned k = 0; k < changes && !file.empty(); ++k) {
        // Damage starts at offset 20, so the signature stays whole and most copies get past the
        // header; the size, version and check word may still be hit. For a file of 20 bytes or
        // fewer this gives 20, which the next test rejects.
        const std::size_t at = 20 + random() % (file.size() > 20 ? file.size() - 20 : 1);
        if (at < file.size()) {
          file[at] = static_cast<std::uint8_t>(random());
        }
      }
      if (random() % 4 == 0) {
        // The new size runs from 0 to the full size, so a copy may become empty or keep its whole
        // length.
        file.resize(random() % (file.size() + 1));
      }
      copies.push_back({std::string(c.name) + ", damaged copy " + std::to_string(round), file});
    }
  }
  return copies;
}

// The reader must end on each damaged copy, and give the same result at two read sizes.
TEST(VocReader, DamagedFilesEndAndAgreeAtTwoReadSizes) {
  ReaderOptions options;
  // Damage can turn a repeat count into 0xFFFF, so a bound is needed to keep such a copy finite.
  options.endless_loops = 2;
  for (const NamedFile& copy : damaged_copies()) {
    SCOPED_TRACE(copy.name);
    const Decoded whole = decode(copy.file, SIZE_MAX, options);
    // Seven bytes fit no field or frame size in the format, so reads end at shifting places within
    // blocks.
    const Decoded pieces = decode(copy.file, 7, options);
    EXPECT_EQ(pieces.segments, whole.segments);
    EXPECT_EQ(pieces.warnings, whole.warnings);
  }
}

// A stream, read as it arrives, gives what the same bytes give as a file:
// the same sound, problems and totals, decoded or counted, cut anywhere or
// damaged, at two read sizes; and it is never asked for a byte it may forget.
TEST(VocReader, AStreamGivesWhatTheFileGives) {
  // Starts from the damaged copies and adds each crafted file cut after every possible number of
  // bytes.
  std::vector<NamedFile> files = damaged_copies();
  for (const Case& c : cases()) {
    // Runs up to and including the full size, so the empty file and the whole file are both among
    // the cuts.
    for (std::size_t cut = 0; cut <= c.file.size(); ++cut) {
      files.push_back({std::string(c.name) + ", its first " + std::to_string(cut) + " bytes",
                       Bytes(c.file.begin(), c.file.begin() + static_cast<long>(cut))});
    }
  }
  for (const auto& [name, file] : files) {
    for (const Samples samples : {Samples::decode, Samples::count}) {
      SCOPED_TRACE(name + (samples == Samples::count ? ", counted" : ", decoded"));
      // The same options go to the file and to the stream, with endless repeats bounded at 3 so
      // that files with them come to an end.
      const ReaderOptions options{samples, Repeats::follow, 3};
      const Decoded as_file = decode(file, SIZE_MAX, options);
      for (const std::size_t read_bytes : {std::size_t{7}, SIZE_MAX}) {
        // A stream moves forward as it is read and counts its refused seeks, so each read size
        // gets a new one. The file's result is worked out once and serves both.
        MemoryStream stream(file, read_bytes);
        Decoded as_stream = decode_from(stream, options);
        EXPECT_EQ(as_stream.segments, as_file.segments);
        // Compares offsets and texts as well as their order, warnings and error together.
        EXPECT_EQ(as_stream.problems, as_file.problems);
        EXPECT_EQ(as_stream.error, as_file.error);
        // Stops here on a mismatch, as the seconds below are read from both totals.
        ASSERT_EQ(as_stream.totals.has_value(), as_file.totals.has_value());
        if (as_file.totals) {
          // Seconds are summed over the steps the sound was decoded in.
          EXPECT_NEAR(as_stream.totals->length.seconds, as_file.totals->length.seconds, 1e-9);
          // The seconds have just been compared with a tolerance. Making them equal lets the next
          // line compare the remaining fields of the totals exactly, which is also why as_stream
          // isn't const.
          as_stream.totals->length.seconds = as_file.totals->length.seconds;
          EXPECT_EQ(as_stream.totals, as_file.totals);
        }
        // Catches a reader that went back to bytes it had already let go, even where the results
        // above happen to agree.
        EXPECT_EQ(stream.refused_seeks(), 0);
      }
    }
  }
}

// What a stream keeps: nothing beyond the reader's own window while no
// repeat is open, and a repeat's bytes while it is.
TEST(VocReader, AStreamKeepsOnlyWhatARepeatGoesBackTo) {
  // The sizes are chosen to tell apart what is kept: one long sound is ten times the 100,000 bytes
  // allowed for the reader's window, so holding on to it would break either upper limit.
  const Bytes long_part(1'000'000, 0x90);
  const Bytes body(300'000, 0x70);
  struct KeepCase {
    const char* name;
    Bytes file;
    std::size_t at_least;
    std::size_t at_most;
  };
  // With the repeat, at least its 300,000 bytes of sound must be kept for the later passes, and at
  // most 400,000. The long sounds before and after it have to pass through, as either would exceed
  // that limit.
  const KeepCase keep_cases[] = {
      {"no repeat",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, long_part)
           .sound_data(tc_10k, Codec::pcm_u8, long_part)
           .terminator()
           .bytes(),
       0, 100'000},
      {"a repeat between long sounds",
       VocWriter()
           .sound_data(tc_10k, Codec::pcm_u8, long_part)
           .repeat_start(2)
           .sound_data(tc_10k, Codec::pcm_u8, body)
           .repeat_end()
           .sound_data(tc_10k, Codec::pcm_u8, long_part)
           .terminator()
           .bytes(),
       body.size(), body.size() + 100'000},
  };
  for (const KeepCase& c : keep_cases) {
    SCOPED_TRACE(c.name);
    // Small reads matter here: a single read of the whole file would hide how much the reader asks
    // to keep.
    MemoryStream stream(c.file, 4096);
    const Decoded got = decode_from(stream);
    EXPECT_EQ(got.segments, decode(c.file, SIZE_MAX).segments);
    EXPECT_EQ(stream.refused_seeks(), 0);
    EXPECT_GE(stream.most_kept(), c.at_least);
    EXPECT_LE(stream.most_kept(), c.at_most);
  }
}

// Markers and texts are gathered in two lists, so this checks the order within each and not
// between them. The value 0xFFFE shows that a marker uses its full 16 bits.
TEST(VocReader, MarkersAndTextsReachTheCaller) {
  const Bytes file = VocWriter().marker(7).text("hello").marker(0xFFFE).terminator().bytes();
  const Decoded got = decode(file, SIZE_MAX);
  EXPECT_EQ(got.markers, (std::vector<std::uint16_t>{7, 0xFFFE}));
  EXPECT_EQ(got.texts, (std::vector<std::string>{"hello"}));
}

// Block types and codecs are numbered in decimal, as the --info table numbers them.
TEST(VocReader, ProblemsCarryTheBlockOffsetAndNameTheNumber) {
  struct ProblemCase {
    const char* name;
    Bytes file;
    std::uint64_t offset;
    ProblemKind kind;
    std::string text;
  };
  // The offset is that of the block's type byte. The unknown block follows the 26-byte header and
  // a sound block of 4 + 3 bytes (rate, codec, one sample), so it stands at 33. In decimal 0xA8 is
  // 168. Codec 0x201 is 513, a number that fits just the two-byte codec field of a type 9 block.
  const ProblemCase problem_cases[] = {
      {"unknown block type",
       VocWriter().sound_data(tc_10k, Codec::pcm_u8, {0x81}).block(0xA8, {}).terminator().bytes(),
       26 + 4 + 3, ProblemKind::unknown_block, "block type 168 unknown; skipped"},
      {"unknown codec of a type 1 block",
       VocWriter().sound_data(tc_10k, Codec{5}, {0x81}).terminator().bytes(), 26,
       ProblemKind::unknown_codec, "codec 5 unknown; block skipped"},
      {"unknown codec of a type 9 block",
       VocWriter(0x0114)
           .new_sound_data(8000, 8, Channels::mono, Codec{0x201}, {0x81})
           .terminator()
           .bytes(),
       26, ProblemKind::unknown_codec, "codec 513 unknown; block skipped"},
  };
  for (const ProblemCase& c : problem_cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.file);
    Reader reader(source);
    // Looks no further than the first warning, which is the one described by the case.
    for (;;) {
      const Event& event = reader.next();
      if (const auto* warning = std::get_if<Warning>(&event)) {
        EXPECT_EQ(warning->problem.offset, c.offset);
        EXPECT_EQ(warning->problem.kind, c.kind);
        EXPECT_EQ(warning->problem.text, c.text);
        break;
      }
      // Reaching the end without a warning fails the test and leaves the loop.
      ASSERT_FALSE(std::holds_alternative<End>(event));
    }
  }
}

TEST(VocReader, ListingPassesEachBlockOnceWithItsFacts) {
  const Bytes file = VocWriter()
                         .repeat_start(0xFFFF)
                         .sound_data(tc_10k, Codec::adpcm4, {0x90, 0x77, 0x77})
                         .repeat_end()
                         .silence(99, tc_20k)
                         .text("hi")
                         .terminator()
                         .bytes();
  MemorySource source(file);
  // Listing passes a repeat's blocks once whatever its count. The file holds an endless repeat and
  // the bound is 0, so following it would have no end to reach.
  Reader reader(source, {Samples::count, Repeats::list_once, 0});
  std::vector<BlockInfo> blocks;
  for (;;) {
    const Event& event = reader.next();
    if (const auto* block = std::get_if<BlockInfo>(&event)) {
      // Copied, because the event belongs to the reader and the loop goes on to ask for the next
      // one.
      blocks.push_back(*block);
    }
    if (std::holds_alternative<End>(event) || std::holds_alternative<Error>(event)) {
      break;
    }
  }
  // Repeat start, sound, repeat end, silence and text; the terminator is not listed.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].repeat_count, 0xFFFF);
  // Three ADPCM bytes are one reference sample and two bytes of two codes each: 1 + 2 * 2 = 5. The
  // endless repeat around the block doesn't multiply it.
  EXPECT_EQ(blocks[1].frames, 5u);
  EXPECT_EQ(blocks[1].codec, Codec::adpcm4);
  // Silence is stored as one less than its length, so 99 gives 100 frames, at the silence block's
  // own rate.
  EXPECT_EQ(blocks[3].frames, 100u);
  EXPECT_DOUBLE_EQ(blocks[3].rate_hz, 20000);
  EXPECT_EQ(blocks[4].text, "hi");
}

}  // namespace
