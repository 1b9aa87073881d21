// The streaming VOC reader: header and block parser, decoders, repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/voc/byte_source.hpp"
#include "player/voc/codecs.hpp"

namespace huskal::voc {

enum class ProblemKind {
  not_voc,        // the data is not a VOC file
  read_failed,    // the byte source reported an error
  truncated,      // a block or the header runs past the end of the data
  bad_value,      // a length, rate, channel count or mode that cannot be used
  unknown_block,  // a block type this reader does not know; skipped
  unknown_codec,  // a codec this reader does not know; the block is skipped
  check_word,     // the header's check word does not fit its version
  repeat,         // a repeat end without start, or nested too deep
};

struct Problem {
  ProblemKind kind = ProblemKind::bad_value;
  std::uint64_t offset = 0;
  std::string text;
};

struct Header {
  std::uint16_t version = 0;
  std::uint16_t header_size = 0;
  bool signature_valid = false;
  bool check_word_valid = false;
};

// What one block holds, as --info shows it. Sound fields are set for blocks
// 1, 2, 3 and 9; `frames` is what the block decodes to.
struct BlockInfo {
  std::uint64_t offset = 0;
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  bool has_sound = false;
  double rate_hz = 0;
  int channels = 0;
  std::optional<Codec> codec;  // empty for silence
  std::uint64_t frames = 0;
  std::uint16_t marker = 0;
  std::uint16_t repeat_count = 0;
  std::string text;
};

enum class EventKind { header, block, sound, marker, text, warning, error, end };

// One step of the stream. Only the fields of its kind are meaningful; spans and
// texts stay valid until the next call to Reader::next.
struct Event {
  EventKind kind = EventKind::end;
  std::span<const std::int16_t> samples;  // interleaved, whole frames
  std::uint64_t frames = 0;
  double rate_hz = 0;
  int channels = 0;
  std::uint16_t marker = 0;
  std::string text;
  Problem problem;
  BlockInfo block;
  Header header;
};

// Whether sound events carry samples or only their frame counts.
enum class Samples { decode, count };
// Whether repeat blocks are followed or every block is passed once, in file order.
enum class Repeats { follow, list_once };

struct ReaderOptions {
  Samples samples = Samples::decode;
  Repeats repeats = Repeats::follow;
  // How many times an endless repeat is played; 0 plays it without end.
  std::uint32_t endless_loops = 0;
};

inline constexpr std::size_t max_repeat_depth = 16;
inline constexpr std::size_t max_text_bytes = 1024;

class Reader {
 public:
  explicit Reader(ByteSource& source, ReaderOptions options = {});

  // The next event. After `end` or `error` every call returns `end`.
  const Event& next();

 private:
  struct Repeat {
    std::uint64_t start_offset;
    std::uint32_t remaining;  // further passes; ignored when endless
    bool endless;
    std::uint64_t frames_at_start;
    std::uint32_t passes;
  };
  struct Extended {
    double rate_hz;
    int channels;
    std::uint16_t codec;
  };

  std::size_t ensure(std::size_t count);
  std::uint64_t offset() const { return window_offset_ + pos_; }
  bool seek_to(std::uint64_t target);
  void step();
  void read_header();
  void read_block();
  void decode_step();
  void silence_step();
  void start_sound(BlockInfo info, std::uint64_t data_bytes, bool new_transfer);
  void skip_rest(const BlockInfo& info);
  bool end_repeat(std::uint64_t at);
  void push(Event event);
  void warn(ProblemKind kind, std::uint64_t at, std::string text);
  void fail(ProblemKind kind, std::uint64_t at, std::string text);
  void finish();
  void push_block(const BlockInfo& info);
  std::uint64_t count_frames(std::uint64_t data_bytes);
  std::size_t decode_bytes(const std::uint8_t* data, std::size_t count, std::int16_t* out);

  ByteSource& source_;
  ReaderOptions options_;
  std::vector<std::uint8_t> window_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t window_offset_ = 0;
  bool source_done_ = false;
  std::optional<std::string> read_error_;

  enum class Stage { header, blocks, done };
  Stage stage_ = Stage::header;
  Event event_;
  std::deque<Event> queue_;
  std::vector<std::int16_t> samples_;

  // The running sound format, which continuation blocks follow.
  bool running_ = false;
  Codec codec_ = Codec::pcm_u8;
  int channels_ = 1;
  double rate_hz_ = 0;
  CreativeAdpcmState creative_;
  std::array<Adpcm16State, 2> adpcm16_{};
  bool reference_pending_ = false;
  std::optional<std::uint8_t> odd_byte_;    // first byte of a 16-bit sample cut by a boundary
  std::optional<std::int16_t> odd_sample_;  // first sample of a stereo frame cut by a boundary
  unsigned next_channel_ = 0;               // channel of the next 16-bit ADPCM nibble
  std::uint64_t count_leftover_samples_ = 0;
  bool count_odd_byte_ = false;

  std::uint64_t data_remaining_ = 0;
  std::uint64_t silence_remaining_ = 0;
  double silence_rate_hz_ = 0;
  std::uint64_t block_offset_ = 0;
  std::uint64_t block_length_ = 0;
  std::uint64_t block_available_ = 0;
  bool finish_pending_ = false;
  bool running_unknown_ = false;

  std::optional<Extended> extended_;
  std::vector<Repeat> repeats_;
  std::size_t ignored_repeats_ = 0;
  std::uint64_t frames_out_ = 0;
};

}  // namespace huskal::voc
