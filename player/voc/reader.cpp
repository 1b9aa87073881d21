// The streaming VOC reader: header and block parser, decoders, repeats.
#include "player/voc/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

namespace huskal::voc {

namespace {

// The text every VOC file starts with, before the 0x1A byte.
constexpr std::array<std::uint8_t, 19> signature{0x43, 0x72, 0x65, 0x61, 0x74, 0x69, 0x76,
                                                 0x65, 0x20, 0x56, 0x6F, 0x69, 0x63, 0x65,
                                                 0x20, 0x46, 0x69, 0x6C, 0x65};

constexpr std::size_t window_bytes = 64 * 1024;
constexpr std::size_t sample_capacity = 16 * 1024;
constexpr double max_rate_hz = 1'000'000.0;

std::uint16_t u16_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u24_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

std::uint32_t u32_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string hex4(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string rate_text(double rate_hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f Hz", rate_hz);
  return text;
}

double rate_from_tc(std::uint8_t tc) {
  return 1'000'000.0 / (256 - tc);
}

bool is_creative(Codec codec) {
  return has_reference_byte(codec);
}

// Samples a run of data bytes gives, leaving aside cuts at block boundaries.
std::uint64_t samples_in(Codec codec, std::uint64_t bytes, bool reference) {
  switch (codec) {
    case Codec::pcm_s16: return bytes / 2;
    case Codec::adpcm4:
    case Codec::adpcm2_6:
    case Codec::adpcm2: {
      const std::uint64_t per_byte = max_samples_per_byte(codec);
      if (reference) {
        return bytes == 0 ? 0 : 1 + (bytes - 1) * per_byte;
      }
      return bytes * per_byte;
    }
    case Codec::adpcm16: return bytes * 2;
    default: return bytes;
  }
}

struct G711Tables {
  std::array<std::int16_t, 256> alaw{};
  std::array<std::int16_t, 256> mulaw{};
  G711Tables() {
    for (unsigned i = 0; i < 256; ++i) {
      alaw[i] = alaw_to_linear(static_cast<std::uint8_t>(i));
      mulaw[i] = mulaw_to_linear(static_cast<std::uint8_t>(i));
    }
  }
};

const G711Tables& tables() {
  static const G711Tables built;
  return built;
}

}  // namespace

Reader::Reader(ByteSource& source, ReaderOptions options)
    : source_(source), options_(options), window_(window_bytes), samples_(sample_capacity) {
  repeats_.reserve(max_repeat_depth);
}

const Event& Reader::next() {
  while (queue_.empty()) {
    if (stage_ == Stage::done) {
      event_ = Event{};
      return event_;
    }
    step();
  }
  event_ = std::move(queue_.front());
  queue_.pop_front();
  return event_;
}

void Reader::step() {
  if (stage_ == Stage::header) {
    read_header();
  } else if (silence_remaining_ > 0) {
    silence_step();
  } else if (data_remaining_ > 0) {
    decode_step();
  } else if (finish_pending_) {
    finish_pending_ = false;
    if (block_available_ < block_length_) {
      warn(ProblemKind::truncated, block_offset_,
           "block cut short by the end of the file: " + std::to_string(block_available_) + " of " +
               std::to_string(block_length_) + " bytes");
      finish();
    }
  } else {
    read_block();
  }
}

std::size_t Reader::ensure(std::size_t count) {
  if (end_ - pos_ >= count) {
    return count;
  }
  if (pos_ > 0) {
    std::memmove(window_.data(), window_.data() + pos_, end_ - pos_);
    window_offset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < count && !source_done_) {
    auto got = source_.read(std::span(window_.data() + end_, window_.size() - end_));
    if (!got) {
      read_error_ = got.error();
      source_done_ = true;
    } else if (*got == 0) {
      source_done_ = true;
    } else {
      end_ += *got;
    }
  }
  return std::min(count, end_);
}

bool Reader::seek_to(std::uint64_t target) {
  if (target >= window_offset_ && target <= window_offset_ + end_) {
    pos_ = static_cast<std::size_t>(target - window_offset_);
    return true;
  }
  if (auto moved = source_.seek(target); !moved) {
    read_error_ = moved.error();
    return false;
  }
  window_offset_ = target;
  pos_ = end_ = 0;
  source_done_ = false;
  return true;
}

void Reader::push(Event event) {
  queue_.push_back(std::move(event));
}

void Reader::warn(ProblemKind kind, std::uint64_t at, std::string text) {
  Event event;
  event.kind = EventKind::warning;
  event.problem = Problem{kind, at, std::move(text)};
  push(std::move(event));
}

void Reader::fail(ProblemKind kind, std::uint64_t at, std::string text) {
  Event event;
  event.kind = EventKind::error;
  event.problem = Problem{kind, at, std::move(text)};
  push(std::move(event));
  stage_ = Stage::done;
}

void Reader::finish() {
  if (read_error_) {
    fail(ProblemKind::read_failed, offset(), *read_error_);
    return;
  }
  push(Event{});
  stage_ = Stage::done;
}

void Reader::push_block(const BlockInfo& info) {
  Event event;
  event.kind = EventKind::block;
  event.block = info;
  push(std::move(event));
}

void Reader::read_header() {
  const std::uint64_t size = source_.size();
  // The source may have been read before, by an earlier pass.
  if (auto rewound = source_.seek(0); !rewound) {
    fail(ProblemKind::read_failed, 0, rewound.error());
    return;
  }
  if (ensure(26) < 26) {
    if (read_error_) {
      fail(ProblemKind::read_failed, 0, *read_error_);
    } else {
      fail(ProblemKind::not_voc, 0, "not a VOC file: only " + std::to_string(size) + " bytes");
    }
    return;
  }
  const std::uint8_t* bytes = window_.data() + pos_;
  Header header;
  header.signature_valid = std::equal(signature.begin(), signature.end(), bytes);
  header.header_size = u16_at(bytes + 20);
  header.version = u16_at(bytes + 22);
  const std::uint16_t check = u16_at(bytes + 24);
  header.check_word_valid = check == ((~header.version + 0x1234) & 0xFFFF);
  if (bytes[19] != 0x1A || header.header_size < 26 ||
      !(header.signature_valid || header.check_word_valid)) {
    fail(ProblemKind::not_voc, 0, "not a VOC file");
    return;
  }
  if (!header.check_word_valid) {
    warn(ProblemKind::check_word, 24,
         "check word " + hex4(check) + " does not fit version " + hex4(header.version));
  }
  Event event;
  event.kind = EventKind::header;
  event.header = header;
  push(std::move(event));
  stage_ = Stage::blocks;
  if (header.header_size > size) {
    warn(ProblemKind::truncated, 20,
         "header size " + std::to_string(header.header_size) + " runs past the end of the file");
    finish();
    return;
  }
  if (!seek_to(header.header_size)) {
    finish();
  }
}

void Reader::skip_rest(const BlockInfo& info) {
  if (block_available_ < block_length_) {
    warn(ProblemKind::truncated, info.offset,
         "block cut short by the end of the file: " + std::to_string(block_available_) + " of " +
             std::to_string(block_length_) + " bytes");
    finish();
    return;
  }
  if (!seek_to(info.offset + 4 + block_length_)) {
    finish();
  }
}

void Reader::read_block() {
  const std::uint64_t at = offset();
  if (ensure(1) == 0) {
    finish();
    return;
  }
  const std::uint8_t type = window_[pos_];
  if (type == 0) {
    finish();
    return;
  }
  if (ensure(4) < 4) {
    warn(ProblemKind::truncated, at, "block header cut short by the end of the file");
    finish();
    return;
  }
  const std::uint32_t length = u24_at(window_.data() + pos_ + 1);
  pos_ += 4;
  const std::uint64_t body = at + 4;
  const std::uint64_t size = source_.size();
  block_offset_ = at;
  block_length_ = length;
  block_available_ = size > body ? std::min<std::uint64_t>(length, size - body) : 0;

  BlockInfo info;
  info.offset = at;
  info.type = type;
  info.length = length;

  // The fixed part of a block: its size, or 0 when the block is skipped.
  auto fixed = [&](std::size_t need, const char* what) -> const std::uint8_t* {
    if (length < need) {
      push_block(info);
      warn(ProblemKind::bad_value, at,
           std::string(what) + " block of " + std::to_string(length) +
               " bytes is shorter than its " + std::to_string(need) + "-byte fixed part; skipped");
      skip_rest(info);
      return nullptr;
    }
    if (block_available_ < need || ensure(need) < need) {
      push_block(info);
      warn(ProblemKind::truncated, at,
           std::string(what) + " block cut short by the end of the file");
      finish();
      return nullptr;
    }
    const std::uint8_t* p = window_.data() + pos_;
    pos_ += need;
    return p;
  };
  auto skipped = [&](ProblemKind kind, std::string text) {
    push_block(info);
    warn(kind, at, std::move(text));
    if (type == 1 || type == 9) {
      running_ = false;
      running_unknown_ = true;
    }
    skip_rest(info);
  };

  switch (type) {
    case 1: {
      const std::uint8_t* p = fixed(2, "sound");
      if (p == nullptr) {
        return;
      }
      std::uint16_t codec = p[1];
      double rate_hz = rate_from_tc(p[0]);
      int channels = 1;
      const std::optional<Extended> extended = std::exchange(extended_, std::nullopt);
      if (extended) {
        if (extended->codec != codec) {
          warn(ProblemKind::bad_value, at,
               "sound block codec " + std::to_string(codec) +
                   " differs from the extended block's " + std::to_string(extended->codec) +
                   "; using " + std::to_string(extended->codec));
        }
        codec = extended->codec;
        rate_hz = extended->rate_hz;
        channels = extended->channels;
      }
      info.has_sound = true;
      info.rate_hz = rate_hz;
      info.channels = channels;
      if (!is_known_codec(codec)) {
        skipped(ProblemKind::unknown_codec,
                "codec " + std::to_string(codec) + " unknown; block skipped");
        return;
      }
      info.codec = static_cast<Codec>(codec);
      if (channels == 2 && is_creative(*info.codec)) {
        skipped(ProblemKind::unknown_codec, std::string(codec_name(*info.codec)) +
                                                " in stereo is not supported; block skipped");
        return;
      }
      start_sound(std::move(info), block_available_ - 2, true);
      return;
    }
    case 2:
      if (!running_) {
        push_block(info);
        if (!running_unknown_) {
          warn(ProblemKind::bad_value, at,
               "continuation block without a sound block before it; skipped");
        }
        skip_rest(info);
        return;
      }
      info.has_sound = true;
      info.rate_hz = rate_hz_;
      info.channels = channels_;
      info.codec = codec_;
      start_sound(std::move(info), block_available_, false);
      return;
    case 3: {
      const std::uint8_t* p = fixed(3, "silence");
      if (p == nullptr) {
        return;
      }
      info.has_sound = true;
      info.rate_hz = rate_from_tc(p[2]);
      info.channels = 1;
      info.frames = std::uint64_t{u16_at(p)} + 1;
      silence_rate_hz_ = info.rate_hz;
      silence_remaining_ = info.frames;
      push_block(info);
      skip_rest(info);
      return;
    }
    case 4: {
      const std::uint8_t* p = fixed(2, "marker");
      if (p == nullptr) {
        return;
      }
      info.marker = u16_at(p);
      push_block(info);
      Event event;
      event.kind = EventKind::marker;
      event.marker = info.marker;
      push(std::move(event));
      skip_rest(info);
      return;
    }
    case 5: {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(block_available_, max_text_bytes));
      const std::size_t got = ensure(want);
      const char* text = reinterpret_cast<const char*>(window_.data() + pos_);
      info.text.assign(text, strnlen(text, got));
      push_block(info);
      Event event;
      event.kind = EventKind::text;
      event.text = info.text;
      push(std::move(event));
      skip_rest(info);
      return;
    }
    case 6: {
      const std::uint8_t* p = fixed(2, "repeat");
      if (p == nullptr) {
        return;
      }
      info.repeat_count = u16_at(p);
      push_block(info);
      if (options_.repeats == Repeats::follow) {
        if (repeats_.size() >= max_repeat_depth || ignored_repeats_ > 0) {
          warn(ProblemKind::repeat, at,
               "repeats nested deeper than " + std::to_string(max_repeat_depth) + "; played once");
          ++ignored_repeats_;
        } else {
          const bool endless = info.repeat_count == 0xFFFF;
          repeats_.push_back(
              Repeat{at + 4 + length, endless ? 0u : info.repeat_count, endless, frames_out_, 0});
        }
      }
      skip_rest(info);
      return;
    }
    case 7:
      push_block(info);
      if (options_.repeats == Repeats::follow) {
        if (end_repeat(at) || stage_ == Stage::done) {
          return;
        }
      }
      skip_rest(info);
      return;
    case 8: {
      const std::uint8_t* p = fixed(4, "extended");
      if (p == nullptr) {
        return;
      }
      const std::uint16_t tc16 = u16_at(p);
      const std::uint8_t mode = p[3];
      push_block(info);
      if (mode > 1) {
        warn(ProblemKind::bad_value, at,
             "extended block mode " + std::to_string(mode) + " unknown; ignored");
      } else {
        const double rate_hz = 256'000'000.0 / ((mode + 1.0) * (65536 - tc16));
        if (rate_hz > max_rate_hz) {
          warn(ProblemKind::bad_value, at,
               "extended block rate " + rate_text(rate_hz) + " too high; ignored");
        } else {
          extended_ = Extended{rate_hz, mode + 1, p[2]};
        }
      }
      skip_rest(info);
      return;
    }
    case 9: {
      const std::uint8_t* p = fixed(12, "sound");
      if (p == nullptr) {
        return;
      }
      extended_.reset();
      const std::uint32_t rate = u32_at(p);
      const std::uint8_t bits = p[4];
      const std::uint8_t channels = p[5];
      const std::uint16_t format = u16_at(p + 6);
      info.has_sound = true;
      info.rate_hz = rate;
      info.channels = channels;
      if (rate == 0 || rate > max_rate_hz) {
        skipped(ProblemKind::bad_value,
                "rate " + std::to_string(rate) + " Hz out of range; block skipped");
        return;
      }
      if (channels == 0 || channels > 2) {
        skipped(ProblemKind::bad_value,
                std::to_string(channels) + " channels cannot be played; block skipped");
        return;
      }
      if (!is_known_codec(format)) {
        skipped(ProblemKind::unknown_codec,
                "codec " + std::to_string(format) + " unknown; block skipped");
        return;
      }
      Codec codec = static_cast<Codec>(format);
      if (codec == Codec::pcm_u8 && bits == 16) {
        codec = Codec::pcm_s16;
      }
      info.codec = codec;
      if (channels == 2 && is_creative(codec)) {
        skipped(ProblemKind::unknown_codec,
                std::string(codec_name(codec)) + " in stereo is not supported; block skipped");
        return;
      }
      start_sound(std::move(info), block_available_ - 12, true);
      return;
    }
    default:
      push_block(info);
      if (block_available_ < length) {
        // Most often sound data after a block whose length was short.
        warn(ProblemKind::unknown_block, at,
             "block type " + std::to_string(type) +
                 " unknown and longer than the rest of the file; the file ends here");
        finish();
        return;
      }
      warn(ProblemKind::unknown_block, at,
           "block type " + std::to_string(type) + " unknown; skipped");
      skip_rest(info);
      return;
  }
}

bool Reader::end_repeat(std::uint64_t at) {
  if (ignored_repeats_ > 0) {
    --ignored_repeats_;
    return false;
  }
  if (repeats_.empty()) {
    warn(ProblemKind::repeat, at, "repeat end without a repeat start; ignored");
    return false;
  }
  Repeat& top = repeats_.back();
  // A pass that gave no sound would give none again: stop rather than spin.
  const bool progress = frames_out_ > top.frames_at_start;
  bool again = false;
  if (progress) {
    if (top.endless) {
      ++top.passes;
      again = options_.endless_loops == 0 || top.passes < options_.endless_loops;
    } else if (top.remaining > 0) {
      --top.remaining;
      again = true;
    }
  }
  if (!again) {
    repeats_.pop_back();
    return false;
  }
  top.frames_at_start = frames_out_;
  if (!seek_to(top.start_offset)) {
    finish();
  }
  return true;
}

void Reader::start_sound(BlockInfo info, std::uint64_t data_bytes, bool new_transfer) {
  if (new_transfer) {
    running_ = true;
    running_unknown_ = false;
    codec_ = *info.codec;
    channels_ = info.channels;
    rate_hz_ = info.rate_hz;
    creative_ = {};
    adpcm16_ = {};
    reference_pending_ = has_reference_byte(codec_);
    odd_byte_.reset();
    odd_sample_.reset();
    next_channel_ = 0;
    count_leftover_samples_ = 0;
    count_odd_byte_ = false;
  }
  info.frames = samples_in(codec_, data_bytes, new_transfer && reference_pending_) /
                static_cast<std::uint64_t>(channels_);
  const std::uint64_t data_start = offset();
  push_block(info);
  finish_pending_ = true;
  if (options_.samples == Samples::count) {
    Event event;
    event.kind = EventKind::sound;
    event.frames = count_frames(data_bytes);
    event.rate_hz = rate_hz_;
    event.channels = channels_;
    if (event.frames > 0) {
      push(std::move(event));
    }
    if (!seek_to(data_start + data_bytes)) {
      finish_pending_ = false;
      finish();
    }
    return;
  }
  data_remaining_ = data_bytes;
}

std::uint64_t Reader::count_frames(std::uint64_t data_bytes) {
  std::uint64_t samples = 0;
  if (codec_ == Codec::pcm_s16) {
    const std::uint64_t bytes = data_bytes + (count_odd_byte_ ? 1 : 0);
    samples = bytes / 2;
    count_odd_byte_ = bytes % 2 != 0;
  } else {
    samples = samples_in(codec_, data_bytes, reference_pending_);
    if (data_bytes > 0) {
      reference_pending_ = false;
    }
  }
  const std::uint64_t total = count_leftover_samples_ + samples;
  const auto channels = static_cast<std::uint64_t>(channels_);
  count_leftover_samples_ = total % channels;
  frames_out_ += total / channels;
  return total / channels;
}

std::size_t Reader::decode_bytes(const std::uint8_t* data, std::size_t count, std::int16_t* out) {
  std::size_t produced = 0;
  std::size_t i = 0;
  switch (codec_) {
    case Codec::pcm_u8:
      // (x - 128) * 256 as bit operations, which the compiler vectorises.
      for (; i < count; ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((data[i] ^ 0x80u) << 8));
      }
      return count;
    case Codec::alaw:
    case Codec::mulaw: {
      const auto& table = codec_ == Codec::alaw ? tables().alaw : tables().mulaw;
      for (; i < count; ++i) {
        out[i] = table[data[i]];
      }
      return count;
    }
    case Codec::pcm_s16:
      if (odd_byte_ && count > 0) {
        out[produced++] = static_cast<std::int16_t>(*odd_byte_ | (data[0] << 8));
        odd_byte_.reset();
        i = 1;
      }
      if constexpr (std::endian::native == std::endian::little) {
        // The file's byte order is the host's: the samples are the bytes.
        const std::size_t pairs = (count - i) / 2;
        std::memcpy(out + produced, data + i, pairs * 2);
        produced += pairs;
        i += pairs * 2;
      }
      for (; i + 1 < count; i += 2) {
        out[produced++] = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
      }
      if (i < count) {
        odd_byte_ = data[i];
      }
      return produced;
    case Codec::adpcm4:
    case Codec::adpcm2_6:
    case Codec::adpcm2:
      if (reference_pending_ && count > 0) {
        creative_ = CreativeAdpcmState{data[0], 0};
        out[produced++] = u8_to_s16(data[0]);
        reference_pending_ = false;
        i = 1;
      }
      for (; i < count; ++i) {
        produced += decode_creative_byte(codec_, creative_, data[i], out + produced);
      }
      return produced;
    case Codec::adpcm16:
      for (; i < count; ++i) {
        out[produced++] = decode_adpcm16_nibble(adpcm16_[next_channel_], data[i] >> 4);
        next_channel_ = (next_channel_ + 1) % static_cast<unsigned>(channels_);
        out[produced++] = decode_adpcm16_nibble(adpcm16_[next_channel_], data[i] & 0x0Fu);
        next_channel_ = (next_channel_ + 1) % static_cast<unsigned>(channels_);
      }
      return produced;
  }
  return 0;
}

void Reader::decode_step() {
  const std::size_t available = ensure(1);
  if (available == 0) {
    // The file ended before its size said it would.
    block_available_ -= data_remaining_;
    data_remaining_ = 0;
    return;
  }
  const std::size_t budget = (sample_capacity - 2) / max_samples_per_byte(codec_);
  const std::size_t take =
      static_cast<std::size_t>(std::min<std::uint64_t>({data_remaining_, end_ - pos_, budget}));
  std::int16_t* out = samples_.data();
  std::size_t produced = 0;
  if (odd_sample_) {
    out[produced++] = *odd_sample_;
    odd_sample_.reset();
  }
  produced += decode_bytes(window_.data() + pos_, take, out + produced);
  pos_ += take;
  data_remaining_ -= take;
  const auto channels = static_cast<std::size_t>(channels_);
  const std::size_t whole = produced - produced % channels;
  if (whole < produced) {
    odd_sample_ = out[whole];
  }
  if (whole == 0) {
    return;
  }
  Event event;
  event.kind = EventKind::sound;
  event.samples = std::span<const std::int16_t>(out, whole);
  event.frames = whole / channels;
  event.rate_hz = rate_hz_;
  event.channels = channels_;
  frames_out_ += event.frames;
  push(std::move(event));
}

void Reader::silence_step() {
  const std::uint64_t frames = std::min<std::uint64_t>(silence_remaining_, sample_capacity);
  silence_remaining_ -= frames;
  frames_out_ += frames;
  Event event;
  event.kind = EventKind::sound;
  event.frames = frames;
  event.rate_hz = silence_rate_hz_;
  event.channels = 1;
  if (options_.samples == Samples::decode) {
    std::fill_n(samples_.begin(), frames, std::int16_t{0});
    event.samples =
        std::span<const std::int16_t>(samples_.data(), static_cast<std::size_t>(frames));
  }
  push(std::move(event));
}

}  // namespace huskal::voc
