// The VOC reader's blocks: one function for each block type, and the checks all sound blocks share.
#include "player/voc/reader.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "player/voc/format.hpp"

namespace huskal::voc {

namespace {

// Parses one VOC block per read_block() call and passes it to the handler for its type. Handlers
// with fixed fields get them through fixed_part(), push a BlockInfo and usually move on with
// skip_rest(), while sound goes through start_sound() and sound_data(). They share block_, which
// holds the current block's offset, declared length and bytes present, and sound_, from which a
// continuation block takes its format. An extended block's values wait in extended_ until a later
// sound block takes or drops them.
constexpr double max_rate_hz = 1'000'000.0;

double rate_from_tc(std::uint8_t tc) {
  // The divisor runs from 256 down to 1, so it is never zero: a `tc` of 131 gives 1,000,000 / 125
  // = 8000 Hz.
  return 1'000'000.0 / (256 - tc);
}

std::string rate_text(const char* format, double rate_hz) {
  char text[48];
  std::snprintf(text, sizeof text, format, rate_hz);
  return text;
}

}  // namespace

void Reader::read_block() {
  const std::uint64_t at = window_.offset();
  if (window_.ensure(1) == 0) {
    finish();
    return;
  }
  const std::uint8_t type = window_.data()[0];
  // Type 0, the terminator, has no length: the file ends at it.
  if (BlockType{type} == BlockType::terminator) {
    finish();
    return;
  }
  if (window_.ensure(4) < 4) {
    warn(ProblemKind::truncated, at, "block header cut short by the end of the file");
    finish();
    return;
  }
  const std::uint32_t length = u24_at(window_.data() + 1);
  window_.advance(4);
  const std::uint64_t body = at + 4;
  const std::optional<std::uint64_t> size = window_.size();
  block_.offset = at;
  block_.length = length;
  // A source of known size caps the length at what the file holds: 100 declared bytes with the
  // body at 30 in a file of 80 leave 50. A stream has no size, so the declared length stands until
  // reading shows that it ended sooner.
  block_.available = !size          ? length
                     : *size > body ? std::min<std::uint64_t>(length, *size - body)
                                    : 0;

  BlockInfo info;
  info.offset = at;
  info.type = type;
  info.length = length;
  // The terminator has returned above, so what leaves this switch is a type number outside the
  // enum.
  switch (BlockType{type}) {
    case BlockType::sound: sound_block(info); return;
    case BlockType::continuation: continuation_block(info); return;
    case BlockType::silence: silence_block(info); return;
    case BlockType::marker: marker_block(info); return;
    case BlockType::text: text_block(info); return;
    case BlockType::repeat_start: repeat_start_block(info); return;
    case BlockType::repeat_end: repeat_end_block(info); return;
    case BlockType::extended: extended_block(info); return;
    case BlockType::sound_1_20: new_sound_block(info); return;
    case BlockType::terminator: break;
  }
  unknown_block(info);
}

void Reader::sound_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 2, "sound");
  if (p == nullptr) {
    return;
  }
  std::uint16_t codec = p[1];
  info.rate_hz = rate_from_tc(p[0]);
  info.channels = 1;
  // Taken and cleared in one step, so an extended block overrides one sound block and not the ones
  // after it.
  if (const std::optional<Extended> extended = std::exchange(extended_, std::nullopt)) {
    if (extended->codec != codec) {
      warn(ProblemKind::bad_value, info.offset,
           "sound block codec " + std::to_string(codec) + " differs from the extended block's " +
               std::to_string(extended->codec) + "; using " + std::to_string(extended->codec));
    }
    codec = extended->codec;
    info.rate_hz = extended->rate_hz;
    info.channels = extended->channels;
  }
  // fixed_part() has made sure that at least 2 bytes are present, so the subtraction cannot wrap.
  start_sound(info, codec, block_.available - 2);
}

void Reader::continuation_block(BlockInfo& info) {
  if (!sound_.running()) {
    push(info);
    // The sound block before it was skipped, and said so.
    if (!sound_.stopped_unplayable()) {
      warn(ProblemKind::bad_value, info.offset,
           "continuation block without a sound block before it; skipped");
    }
    skip_rest();
    return;
  }
  const SoundFormat& format = sound_.format();
  info.rate_hz = format.rate_hz;
  info.channels = format.channels;
  info.codec = format.codec;
  // `false` marks the data as going on from the running sound, not as a new transfer.
  sound_data(info, block_.available, false);
}

void Reader::silence_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 3, "silence");
  if (p == nullptr) {
    return;
  }
  info.has_sound = true;
  info.rate_hz = rate_from_tc(p[2]);
  info.channels = 1;
  // The file stores the length less one: 0 means 1 frame and 65535 means 65536. Widening to 64
  // bits first keeps the sum exact.
  info.frames = std::uint64_t{u16_at(p)} + 1;
  silence_rate_hz_ = info.rate_hz;
  silence_remaining_ = info.frames;
  push(info);
  skip_rest();
}

void Reader::marker_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 2, "marker");
  if (p == nullptr) {
    return;
  }
  info.marker = u16_at(p);
  push(info);
  push(Marker{info.marker});
  skip_rest();
}

void Reader::text_block(BlockInfo& info) {
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_.available, max_text_bytes));
  const std::size_t got = window_.ensure(want);
  const char* text = reinterpret_cast<const char*>(window_.data());
  // The text ends at its first zero byte, or after `got` bytes where it has none. skip_rest() then
  // passes whatever lies beyond the cap.
  info.text.assign(text, strnlen(text, got));
  push(info);
  push(Text{info.text});
  skip_rest();
}

void Reader::repeat_start_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 2, "repeat");
  if (p == nullptr) {
    return;
  }
  info.repeat_count = u16_at(p);
  push(info);
  // When begin_repeat() returns true the position is left as it stands; otherwise the block is
  // skipped like any other.
  if (options_.repeats == Repeats::follow && begin_repeat(info)) {
    return;
  }
  skip_rest();
}

void Reader::repeat_end_block(BlockInfo& info) {
  push(info);
  if (options_.repeats == Repeats::follow) {
    // After a true result from end_repeat(), or once the reader is done, skip_rest() must not run:
    // it would seek to the end of this block.
    if (end_repeat(info.offset) || stage_ == Stage::done) {
      return;
    }
  }
  skip_rest();
}

void Reader::extended_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 4, "extended");
  if (p == nullptr) {
    return;
  }
  const std::uint16_t tc16 = u16_at(p);
  const std::uint8_t mode = p[3];
  push(info);
  if (mode > 1) {
    warn(ProblemKind::bad_value, info.offset,
         "extended block mode " + std::to_string(mode) + " unknown; ignored");
  } else {
    // The stored divisor covers all channels together, so dividing by `mode + 1` gives the rate of
    // one channel. With `tc16` 55536 the divisor is 10000: 25600 Hz in mode 0 and 12800 Hz in mode
    // 1. It is at least 1, even for 65535.
    const double rate_hz = 256'000'000.0 / ((mode + 1.0) * (65536 - tc16));
    if (rate_hz > max_rate_hz) {
      warn(ProblemKind::bad_value, info.offset,
           "extended block rate " + rate_text("%.1f Hz", rate_hz) + " too high; ignored");
    } else {
      extended_ = Extended{rate_hz, mode + 1, p[2]};
    }
  }
  skip_rest();
}

void Reader::new_sound_block(BlockInfo& info) {
  const std::uint8_t* p = fixed_part(info, 12, "sound");
  if (p == nullptr) {
    return;
  }
  // This block type carries its own rate, channels and codec. Dropping a pending extended block
  // here keeps it from reaching a later sound block of the older type.
  extended_.reset();
  info.rate_hz = u32_at(p);
  const std::uint8_t bits = p[4];
  info.channels = p[5];
  std::uint16_t codec = u16_at(p + 6);
  // Older writers stored 16-bit PCM as codec 0 with 16 bits.
  if (codec == static_cast<std::uint16_t>(Codec::pcm_u8) && bits == 16) {
    codec = static_cast<std::uint16_t>(Codec::pcm_s16);
  }
  start_sound(info, codec, block_.available - 12);
}

void Reader::unknown_block(BlockInfo& info) {
  push(info);
  const std::string type = "block type " + std::to_string(info.type);
  // Only the declared length tells where the next block starts, so when that end cannot be reached
  // there is nothing to go on from. A read error is kept in the window and gets no warning here.
  if (!reach_block_end()) {
    // Most often sound data after a block whose length was short.
    if (!window_.read_error()) {
      warn(ProblemKind::unknown_block, info.offset,
           type + " unknown and longer than the rest of the file; the file ends here");
    }
    finish();
    return;
  }
  warn(ProblemKind::unknown_block, info.offset, type + " unknown; skipped");
}

// The two failures differ in what follows. A declared length below `need` spoils just this block,
// and reading goes on after it; a file that ends inside the fixed part finishes the reader. Either
// way the block has been pushed, and the caller only returns. The pointer refers to the window's
// buffer, so its fields must be read before the window is refilled.
const std::uint8_t* Reader::fixed_part(const BlockInfo& info, std::size_t need, const char* what) {
  if (block_.length < need) {
    push(info);
    warn(ProblemKind::bad_value, info.offset,
         std::string(what) + " block of " + std::to_string(block_.length) +
             " bytes is shorter than its " + std::to_string(need) + "-byte fixed part; skipped");
    skip_rest();
    return nullptr;
  }
  if (block_.available < need || window_.ensure(need) < need) {
    push(info);
    warn(ProblemKind::truncated, info.offset,
         std::string(what) + " block cut short by the end of the file");
    finish();
    return nullptr;
  }
  const std::uint8_t* p = window_.data();
  window_.advance(need);
  return p;
}

void Reader::start_sound(BlockInfo& info, std::uint16_t codec, std::uint64_t data_bytes) {
  info.has_sound = true;
  // A rate of 0 can come from the 32-bit field of the newer sound block, which stores hertz
  // directly.
  if (info.rate_hz <= 0 || info.rate_hz > max_rate_hz) {
    skip_unplayable(info, ProblemKind::bad_value,
                    "rate " + rate_text("%.0f", info.rate_hz) + " Hz out of range; block skipped");
    return;
  }
  if (info.channels < 1 || info.channels > 2) {
    skip_unplayable(info, ProblemKind::bad_value,
                    std::to_string(info.channels) + " channels cannot be played; block skipped");
    return;
  }
  if (!is_known_codec(codec)) {
    skip_unplayable(info, ProblemKind::unknown_codec,
                    "codec " + std::to_string(codec) + " unknown; block skipped");
    return;
  }
  info.codec = static_cast<Codec>(codec);
  if (info.channels == 2 && has_reference_byte(*info.codec)) {
    skip_unplayable(
        info, ProblemKind::unknown_codec,
        std::string(codec_name(*info.codec)) + " in stereo is not supported; block skipped");
    return;
  }
  // The sound has to start before sound_data() runs, which counts frames and reads the format from
  // it.
  sound_.start(SoundFormat{*info.codec, info.channels, info.rate_hz});
  sound_data(info, data_bytes, true);
}

void Reader::sound_data(BlockInfo& info, std::uint64_t data_bytes, bool new_transfer) {
  info.has_sound = true;
  info.frames = sound_.block_frames(data_bytes, new_transfer);
  push(info);
  finish_pending_ = true;
  // When decoding, the position stays at the first data byte and `data_remaining_` records how
  // much is to come. Otherwise the data is passed over and only counted.
  if (options_.samples == Samples::decode) {
    data_remaining_ = data_bytes;
    return;
  }
  const std::uint64_t data_start = window_.offset();
  if (!window_.seek(data_start + data_bytes)) {
    finish_pending_ = false;
    finish();
    return;
  }
  // A stream may end inside the data: what it held is counted.
  const std::uint64_t held = window_.offset() - data_start;
  // If 1000 bytes were due and the stream ended after 600, `available` drops by 400 and 600 bytes
  // are counted. It is then below the declared length, which makes reach_block_end() report the
  // block as cut short.
  block_.available -= data_bytes - held;
  const SoundFormat& format = sound_.format();
  add_played(sound_.count(held), format.rate_hz, format.channels);
}

void Reader::skip_unplayable(const BlockInfo& info, ProblemKind kind, std::string text) {
  push(info);
  warn(kind, info.offset, std::move(text));
  // Remembering why no sound runs lets continuation blocks that follow be skipped without a second
  // warning.
  sound_.stop_unplayable();
  skip_rest();
}

void Reader::skip_rest() {
  if (!reach_block_end()) {
    if (!window_.read_error()) {
      warn_cut_short();
    }
    finish();
  }
}

// Fails in three ways: the file is known to be too short, the seek fails, or a stream ends inside
// the block. The last shows only in the offset, because seek() returns true when a stream stops
// short of its target.
bool Reader::reach_block_end() {
  if (block_.available < block_.length) {
    return false;
  }
  const std::uint64_t body = block_.offset + 4;
  if (!window_.seek(body + block_.length)) {
    return false;
  }
  if (window_.offset() < body + block_.length) {
    // A stream that ended inside the block.
    block_.available = window_.offset() - body;
    return false;
  }
  return true;
}

}  // namespace huskal::voc
