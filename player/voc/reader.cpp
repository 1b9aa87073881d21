// The streaming VOC reader: the header, the queue of events, sound in steps, and repeats.
#include "player/voc/reader.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "player/voc/format.hpp"

namespace huskal::voc {

namespace {

// Turns a VOC byte source into events that the caller pulls one at a time. next() runs step()
// until the queue holds an event; a step reads the header or one block, or hands out a piece of
// the silence or data still pending from the last block. Decoding and silence both write into
// samples_, and since a step runs only on an empty queue, no Sound still waiting there is
// overwritten.
constexpr std::size_t sample_capacity = 16 * 1024;

std::string hex4(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

Reader::Reader(ByteSource& source, ReaderOptions options)
    : options_(options), window_(source), samples_(sample_capacity) {}

const Event& Reader::next() {
  // A step may queue nothing, for instance when its data completes no frame, so one call can take
  // several steps.
  while (queue_.empty()) {
    if (stage_ == Stage::done) {
      event_ = End{totals_};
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
    // Comes after the data branch because decode_step() may still lower block_.available. With
    // 1000 bytes declared and 700 found, the warning says 700 of 1000.
    finish_pending_ = false;
    if (block_.available < block_.length) {
      // A failed read is reported as itself, not as the end of the file.
      if (!window_.read_error()) {
        warn_cut_short();
      }
      finish();
    }
  } else {
    read_block();
  }
}

void Reader::warn(ProblemKind kind, std::uint64_t at, std::string text) {
  push(Warning{Problem{kind, at, std::move(text)}});
}

// Events queued earlier are still delivered before the Error; the calls after it then get End from
// next().
void Reader::fail(ProblemKind kind, std::uint64_t at, std::string text) {
  push(Error{Problem{kind, at, std::move(text)}});
  stage_ = Stage::done;
}

void Reader::finish() {
  if (window_.read_error()) {
    fail(ProblemKind::read_failed, window_.offset(), *window_.read_error());
    return;
  }
  // Each close adds the innermost repeat's length to the one around it, so End must copy the
  // totals afterwards. With 100 frames outside, 50 in the outer repeat and 20 in the inner, the
  // total becomes 170.
  while (!repeats_.empty()) {
    close_repeat();
  }
  push(End{totals_});
  stage_ = Stage::done;
}

void Reader::add_played(std::uint64_t frames, double rate_hz, int channels) {
  if (frames == 0) {
    return;
  }
  // The length goes to the innermost open repeat, while the maxima go straight to the totals, as
  // playing a pass again cannot change them.
  pass_length().add(frames, rate_hz);
  totals_.max_rate_hz = std::max(totals_.max_rate_hz, rate_hz);
  totals_.max_channels = std::max(totals_.max_channels, channels);
}

void Reader::warn_cut_short() {
  warn(ProblemKind::truncated, block_.offset,
       "block cut short by the end of the file: " + std::to_string(block_.available) + " of " +
           std::to_string(block_.length) + " bytes");
}

void Reader::read_header() {
  // The source may have been read before, by an earlier pass.
  if (auto rewound = window_.restart(); !rewound) {
    fail(ProblemKind::read_failed, 0, rewound.error());
    return;
  }
  if (const std::size_t got = window_.ensure(header_bytes); got < header_bytes) {
    if (window_.read_error()) {
      fail(ProblemKind::read_failed, 0, *window_.read_error());
    } else {
      fail(ProblemKind::not_voc, 0, "not a VOC file: only " + std::to_string(got) + " bytes");
    }
    return;
  }
  const std::uint8_t* bytes = window_.data();
  Header header;
  header.signature_valid = std::equal(signature.begin(), signature.end(), bytes);
  header.header_size = u16_at(bytes + header_size_at);
  header.version = u16_at(bytes + version_at);
  const std::uint16_t check = u16_at(bytes + check_word_at);
  header.check_word_valid = check == check_word_of(header.version);
  // The end byte and a large enough header size are required, but either a valid signature or a
  // valid check word is enough beside them.
  if (bytes[signature_end_at] != signature_end || header.header_size < header_bytes ||
      !(header.signature_valid || header.check_word_valid)) {
    fail(ProblemKind::not_voc, 0, "not a VOC file");
    return;
  }
  if (!header.check_word_valid) {
    warn(ProblemKind::check_word, check_word_at,
         "check word " + hex4(check) + " does not fit version " + hex4(header.version));
  }
  push(header);
  // Set before the seek, because finish() below moves the stage to done and must have the last
  // word.
  stage_ = Stage::blocks;
  const std::optional<std::uint64_t> size = window_.size();
  if (size && header.header_size > *size) {
    warn_header_cut(header.header_size);
    return;
  }
  if (!window_.seek(header.header_size)) {
    finish();
  } else if (window_.offset() < header.header_size) {
    // A stream that ended inside the header.
    warn_header_cut(header.header_size);
  }
}

void Reader::warn_header_cut(std::uint16_t header_size) {
  warn(ProblemKind::truncated, header_size_at,
       "header size " + std::to_string(header_size) + " runs past the end of the file");
  finish();
}

void Reader::decode_step() {
  if (window_.ensure(1) == 0) {
    // The file ended before its size said it would.
    block_.available -= data_remaining_;
    data_remaining_ = 0;
    return;
  }
  // Bounded by the block, by the bytes the window holds now and by the room in samples_, so a
  // large block comes out as several Sound events.
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(
      {data_remaining_, window_.available(), sound_.max_bytes(sample_capacity)}));
  const std::size_t whole = sound_.decode(window_.data(), take, samples_.data());
  window_.advance(take);
  data_remaining_ -= take;
  // The bytes are used up even so: the running sound keeps the partial sample or frame for the
  // next call.
  if (whole == 0) {
    return;
  }
  const SoundFormat& format = sound_.format();
  const std::uint64_t frames = whole / static_cast<std::size_t>(format.channels);
  add_played(frames, format.rate_hz, format.channels);
  push(Sound{std::span<const std::int16_t>(samples_.data(), whole), frames, format.rate_hz,
             format.channels});
}

void Reader::silence_step() {
  if (options_.samples == Samples::count) {
    add_played(silence_remaining_, silence_rate_hz_, 1);
    silence_remaining_ = 0;
    return;
  }
  // Silence is mono, so one sample is one frame: 40000 frames come out as 16384, 16384 and 7232.
  const std::size_t frames =
      static_cast<std::size_t>(std::min<std::uint64_t>(silence_remaining_, sample_capacity));
  silence_remaining_ -= frames;
  add_played(frames, silence_rate_hz_, 1);
  std::fill_n(samples_.begin(), frames, std::int16_t{0});
  push(Sound{std::span<const std::int16_t>(samples_.data(), frames), frames, silence_rate_hz_, 1});
}

}  // namespace huskal::voc
