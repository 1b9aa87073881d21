// The bad-input corpus of the player: damaged variants of a few small valid VOC files.
#include "corpus.hpp"

#include <algorithm>
#include <cstddef>
#include <set>

#include "tools/vocwrite/voc_writer.hpp"

namespace huskal::testing {
namespace {

using vocwrite::Channels;
using vocwrite::Codec;
using vocwrite::VocWriter;

// The bytes cycle through 96 to 159, a band around the 8-bit midpoint 128, and start over when i *
// step passes a multiple of 64. With step 5, i = 12 gives 60 and so 156, while i = 13 gives 65,
// which wraps to 1 and so 97. A count of 0 gives no bytes.
Bytes ramp(std::size_t count, unsigned step) {
  Bytes data(count);
  for (std::size_t i = 0; i < count; ++i) {
    data[i] = static_cast<std::uint8_t>(128 + (i * step) % 64 - 32);
  }
  return data;
}

// Both ends of the 16-bit range stand side by side, so the largest possible jump between two
// samples is among the eight.
Bytes s16_samples() {
  return vocwrite::s16_bytes(std::vector<std::int16_t>{0, 1000, -1000, 32767, -32768, 5, -5, 0});
}

struct Base {
  std::string name;
  // Held by value, so the writer outlives the temporary chain in bases() that built it.
  VocWriter file;
  // The first blocks whose headers are changed byte by byte, by the size
  // of each one's fixed part (the bytes after type and length). A repeat
  // count is left out: changed, it asks for up to 65535 passes, which is a
  // long file rather than a bad one.
  std::vector<std::size_t> header_bytes;
};

std::vector<Base> bases() {
  std::vector<Base> out;
  // The sizes pair up with the blocks in order: 2 fixed bytes in the sound block (rate and codec),
  // then 3 in the silence block (a 16-bit length and a rate).
  out.push_back(
      {"pcm8",
       VocWriter().sound_data(156, Codec::pcm_u8, ramp(24, 5)).silence(40, 156).terminator(),
       {2, 3}});
  // The second size is 0 because a continuation block is nothing but samples; only its type and
  // length bytes are changed.
  out.push_back({"s16",
                 VocWriter(0x0114)
                     .new_sound_data(11025, 16, Channels::mono, Codec::pcm_s16, s16_samples())
                     .block(2, s16_samples())
                     .terminator(),
                 {12, 0}});
  // The extended block overrides the rate and codec of the sound block after it, which is why that
  // one can carry rate byte 0. Its rate is 256,000,000 / (2 channels * 128) = 1 MHz, the highest
  // that decode() in the test accepts. The sizes stop before the repeat start, so its count stays
  // as it is.
  out.push_back({"stereo_adpcm",
                 VocWriter()
                     .extended(65536 - 128, Codec::pcm_u8, Channels::stereo)
                     .sound_data(0, Codec::pcm_u8, ramp(16, 3))
                     .repeat_start(1)
                     .sound_data(156, Codec::adpcm4, ramp(9, 7))
                     .repeat_end()
                     .terminator(),
                 {4, 2}});
  // The text block has no fixed part, hence the 0 in the middle. The A-law block has no entry, so
  // it is damaged only by cuts and by overlong lengths.
  out.push_back({"markers_adpcm2",
                 VocWriter()
                     .block(4, {7, 0})
                     .block(5, {'h', 'i', 0})
                     .sound_data(100, Codec::adpcm2, ramp(12, 11))
                     .new_sound_data(8000, 8, Channels::mono, Codec::alaw, ramp(10, 9))
                     .terminator(),
                 {2, 0, 2}});
  return out;
}

// Stores the low 24 bits with the lowest byte first, as block lengths are kept, and drops higher
// bits: 300 (0x12C) becomes 2C 01 00. The caller must make sure that at + 2 lies inside the
// vector.
void set24(Bytes& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  bytes[at + 2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
}

// The values a changed byte takes: the edges of its range, and a small
// step and a flipped top bit away from what it was.
std::set<std::uint8_t> changed_values(std::uint8_t was) {
  // The set merges values that coincide. Flipping the lowest bit equals adding 1 to an even byte
  // or taking 1 from an odd one, so at most nine are left. For 0x01 there are seven: 00, 02, 7F,
  // 80, 81, FE and FF. The casts make the steps wrap, 0x00 - 1 to 0xFF.
  std::set<std::uint8_t> values{0x00,
                                0x01,
                                0x7F,
                                0x80,
                                0xFE,
                                0xFF,
                                static_cast<std::uint8_t>(was ^ 0x01),
                                static_cast<std::uint8_t>(was ^ 0x80),
                                static_cast<std::uint8_t>(was + 1),
                                static_cast<std::uint8_t>(was - 1)};
  // Without this, some cases would be the undamaged file under the name of a bad one.
  values.erase(was);
  return values;
}

// Adds three families of damage: cuts, single changed bytes and overlong lengths. Each case starts
// from the undamaged bytes, so it holds one fault and its name is enough to rebuild it.
void add_damaged(std::vector<Case>& corpus, const Base& base) {
  const Bytes& good = base.file.bytes();
  const std::vector<std::size_t>& starts = base.file.block_starts();

  // Runs from the empty file to one byte short of the whole, so cuts fall inside the file header,
  // inside block headers and exactly between blocks.
  for (std::size_t length = 0; length < good.size(); ++length) {
    corpus.push_back({base.name + " cut to " + std::to_string(length) + " bytes",
                      Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length))});
  }

  std::vector<std::size_t> positions;
  // The file header of a VOC file is 26 bytes long.
  for (std::size_t i = 0; i < 26; ++i) {
    positions.push_back(i);
  }
  for (std::size_t b = 0; b < base.header_bytes.size() && b < starts.size(); ++b) {
    // The 4 is the type byte and the three length bytes. For "pcm8" this adds 6 and 7 positions to
    // the 26 of the file header, 39 in all. A size in header_bytes must not exceed its block's
    // real body, or good[at] below could run past the end.
    for (std::size_t i = 0; i < 4 + base.header_bytes[b]; ++i) {
      positions.push_back(starts[b] + i);
    }
  }
  for (std::size_t at : positions) {
    for (std::uint8_t value : changed_values(good[at])) {
      Bytes bad = good;
      bad[at] = value;
      corpus.push_back(
          {base.name + " byte " + std::to_string(at) + " set to " + std::to_string(value),
           std::move(bad)});
    }
  }

  // Lengths past the end of the file, for each block.
  for (std::size_t start : starts) {
    // Counts the bytes after this block's header, later blocks and terminator included, so rest +
    // 1 is the smallest length that overruns the file. For the silence block of "pcm8", 3 body
    // bytes and the terminator give 4, and so lengths 5 and 1004 besides the 24-bit maximum. A
    // start needs four header bytes behind it; for a lone terminator byte the subtraction would
    // wrap.
    const std::size_t rest = good.size() - (start + 4);
    for (std::uint32_t length : {static_cast<std::uint32_t>(rest + 1),
                                 static_cast<std::uint32_t>(rest + 1000), 0xFFFFFFu}) {
      Bytes bad = good;
      set24(bad, start + 1, length);
      corpus.push_back({base.name + " block at " + std::to_string(start) + " of length " +
                            std::to_string(length),
                        std::move(bad)});
    }
  }
}

std::vector<Case> crafted() {
  const Bytes data = ramp(8, 5);
  std::vector<Case> out;
  auto add = [&](std::string name, const VocWriter& file) {
    out.push_back({std::move(name), file.bytes()});
  };

  // The two ends of the rate byte: 0 means 1,000,000 / 256 = 3906.25 Hz and 255 means 1 MHz.
  // Multiplying by 0x101 repeats the byte, giving 0 and 0xFFFF for the 16-bit field, while the
  // version 1.20 block takes the number as plain Hz.
  for (const std::uint8_t tc : {std::uint8_t{0}, std::uint8_t{255}}) {
    const std::string t = std::to_string(tc);
    add("sound rate byte " + t, VocWriter().sound_data(tc, Codec::pcm_u8, data).terminator());
    add("silence rate byte " + t, VocWriter().silence(100, tc).terminator());
    add("silence rate byte " + t + " of 65536 frames",
        VocWriter().silence(0xFFFF, tc).terminator());
    add("extended rate bytes " + t,
        VocWriter()
            .extended(static_cast<std::uint16_t>(tc * 0x101u), Codec::pcm_u8, Channels::mono)
            .sound_data(156, Codec::pcm_u8, data)
            .terminator());
    add("extended stereo rate bytes " + t,
        VocWriter()
            .extended(static_cast<std::uint16_t>(tc * 0x101u), Codec::pcm_u8, Channels::stereo)
            .sound_data(156, Codec::pcm_u8, data)
            .terminator());
    add("version 1.20 rate " + t,
        VocWriter(0x0114).new_sound_data(tc, 8, Channels::mono, Codec::pcm_u8, data).terminator());
  }
  add("version 1.20 rate 0xFFFFFFFF",
      VocWriter(0x0114)
          .new_sound_data(0xFFFFFFFFu, 8, Channels::mono, Codec::pcm_u8, data)
          .terminator());
  add("version 1.20 rate 1 MHz",
      VocWriter(0x0114)
          .new_sound_data(1'000'000, 8, Channels::mono, Codec::pcm_u8, data)
          .terminator());

  add("repeat start without end",
      VocWriter().repeat_start(3).sound_data(156, Codec::pcm_u8, data).terminator());
  add("repeat end without start", VocWriter()
                                      .sound_data(156, Codec::pcm_u8, data)
                                      .repeat_end()
                                      .sound_data(156, Codec::pcm_u8, data)
                                      .terminator());
  add("two repeat ends", VocWriter()
                             .repeat_start(1)
                             .sound_data(156, Codec::pcm_u8, data)
                             .repeat_end()
                             .repeat_end()
                             .terminator());
  add("nested repeats", VocWriter()
                            .repeat_start(2)
                            .repeat_start(1)
                            .sound_data(156, Codec::pcm_u8, data)
                            .repeat_end()
                            .silence(9, 156)
                            .repeat_end()
                            .terminator());
  {
    // Three of the levels play twice, so the sound is played eight times.
    VocWriter deep;
    // Levels 0, 7 and 14 get count 1, which is two passes; the others get 0, a single pass. The
    // second loop must close as many levels as this one opens.
    for (int i = 0; i < 20; ++i) {
      deep.repeat_start(i % 7 == 0 ? 1 : 0);
    }
    deep.sound_data(200, Codec::pcm_u8, data);
    for (int i = 0; i < 20; ++i) {
      deep.repeat_end();
    }
    add("repeats nested 20 deep", deep.terminator());
  }
  add("endless repeat", VocWriter()
                            .repeat_start(0xFFFF)
                            .sound_data(156, Codec::pcm_u8, data)
                            .repeat_end()
                            .terminator());
  add("endless repeat without end",
      VocWriter().repeat_start(0xFFFF).sound_data(156, Codec::pcm_u8, data).terminator());
  // No pass yields a frame, so a limit on frames alone would never stop a reader here. decode() in
  // the test therefore bounds events too: with 0 frames it allows only the file's size plus 16.
  add("endless repeat of no sound",
      VocWriter().repeat_start(0xFFFF).block(4, {1, 0}).repeat_end().terminator());
  add("endless repeat of an empty sound", VocWriter()
                                              .repeat_start(0xFFFF)
                                              .sound_data(156, Codec::pcm_u8, {})
                                              .repeat_end()
                                              .terminator());
  // The inner repeat has no end of its own, so the outer one gets a second pass only under a loop
  // limit such as vplay's --loops 2.
  add("endless repeats nested", VocWriter()
                                    .repeat_start(0xFFFF)
                                    .repeat_start(0xFFFF)
                                    .sound_data(156, Codec::pcm_u8, data)
                                    .repeat_end()
                                    .repeat_end()
                                    .terminator());
  // The field holds the passes less one, 1023 here, so this repeat is long but finite.
  add("repeat of 1024 passes of one frame", VocWriter()
                                                .repeat_start(0x3FF)
                                                .sound_data(156, Codec::pcm_u8, {128})
                                                .repeat_end()
                                                .terminator());
  // The body has one byte where the count takes two.
  add("repeat start cut short",
      VocWriter().block(6, {5}).sound_data(156, Codec::pcm_u8, data).terminator());

  for (const std::uint8_t type : std::initializer_list<std::uint8_t>{10, 11, 0x7F, 0x80, 0xFF}) {
    add("unknown block type " + std::to_string(type),
        VocWriter().block(type, {1, 2, 3}).sound_data(156, Codec::pcm_u8, data).terminator());
  }
  // 5 is a gap in the codec numbers and 8 lies just past the one-byte ones. The continuation block
  // has no codec of its own and depends on the unknown one before it.
  for (const std::uint8_t codec : std::initializer_list<std::uint8_t>{5, 8, 0x80, 0xFF}) {
    add("unknown codec " + std::to_string(codec) + " in a sound block",
        VocWriter()
            .sound_data(156, Codec{codec}, data)
            .block(2, data)
            .sound_data(156, Codec::pcm_u8, data)
            .terminator());
    add("unknown codec " + std::to_string(codec) + " in an extended block",
        VocWriter()
            .extended(65536 - 256, Codec{codec}, Channels::mono)
            .sound_data(156, Codec{codec}, data)
            .terminator());
  }
  // Here the codec field is 16 bits wide. 0x100 cut to its low byte would pass for 8-bit PCM, and
  // 0x201 for 4-bit ADPCM.
  for (unsigned codec : {5u, 8u, 0x100u, 0x201u, 0xFFFFu}) {
    add("unknown codec " + std::to_string(codec) + " in a version 1.20 block",
        VocWriter(0x0114)
            .new_sound_data(8000, 8, Channels::mono, static_cast<Codec>(codec), data)
            .block(2, data)
            .terminator());
  }
  add("ADPCM in stereo", VocWriter(0x0114)
                             .new_sound_data(8000, 4, Channels::stereo, Codec::adpcm4, data)
                             .terminator());
  add("three channels",
      VocWriter(0x0114).new_sound_data(8000, 8, Channels{3}, Codec::pcm_u8, data).terminator());
  // Dividing a byte count by the channels to get frames would divide by zero here.
  add("no channels",
      VocWriter(0x0114).new_sound_data(8000, 8, Channels{0}, Codec::pcm_u8, data).terminator());
  // Written as a raw block because the mode byte, the last one, is 0 for mono and 1 for stereo.
  add("extended mode 2",
      VocWriter().block(8, {0x00, 0xFF, 0, 2}).sound_data(156, Codec::pcm_u8, data).terminator());
  add("continuation first", VocWriter().block(2, data).terminator());
  // A frame is 4 bytes, so 7 and 5 bytes each leave a partial frame, while joined they make 12
  // bytes, three whole frames.
  add("16-bit stereo odd bytes",
      VocWriter(0x0114)
          .new_sound_data(8000, 16, Channels::stereo, Codec::pcm_s16, ramp(7, 3))
          .block(2, ramp(5, 3))
          .terminator());
  add("sound block shorter than its fixed part", VocWriter().block(1, {156}).terminator());
  // Only the 4-byte rate, 0x1F40 = 8000 Hz, of the 12 fixed bytes is there.
  add("version 1.20 block shorter than its fixed part",
      VocWriter(0x0114).block(9, {0x40, 0x1F, 0, 0}).terminator());
  add("text without NUL",
      VocWriter().block(5, Bytes(2000, 'x')).sound_data(156, Codec::pcm_u8, data).terminator());
  add("no terminator and no blocks", VocWriter());
  return out;
}

}  // namespace

std::vector<Case> valid_files() {
  std::vector<Case> out;
  for (const Base& base : bases()) {
    out.push_back({base.name, base.file.bytes()});
  }
  return out;
}

// Cases carry no expected outcome, and some of them can be played. The tests ask for bounded work,
// the same result at each read size, and from vplay either a WAV file or a one-line message.
std::vector<Case> bad_input_corpus() {
  std::vector<Case> corpus;
  for (const Base& base : bases()) {
    add_damaged(corpus, base);
  }
  for (Case& c : crafted()) {
    corpus.push_back(std::move(c));
  }
  return corpus;
}

}  // namespace huskal::testing
