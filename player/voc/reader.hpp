// The streaming VOC reader: the events it gives, its options, and the Reader that makes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "player/voc/block_window.hpp"
#include "player/voc/byte_source.hpp"
#include "player/voc/codecs.hpp"
#include "player/voc/running_sound.hpp"
#include "player/voc/totals.hpp"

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

// Sound of one rate and channel count: whole frames, interleaved.
struct Sound {
  std::span<const std::int16_t> samples;
  std::uint64_t frames = 0;
  double rate_hz = 0;
  int channels = 0;
};

struct Marker {
  std::uint16_t value = 0;
};

struct Text {
  std::string text;
};

// A problem the reader went on after.
struct Warning {
  Problem problem;
};

// A problem that ended the stream.
struct Error {
  Problem problem;
};

// The end of the stream, with what it played: what was decoded, or what
// counting found.
struct End {
  Totals totals;
};

// One step of the stream. Spans and texts stay valid until the next call to Reader::next.
using Event = std::variant<End, Header, BlockInfo, Sound, Marker, Text, Warning, Error>;

// Whether the sound is decoded into Sound events, or only counted: then there
// are no Sound events, and the End event carries the totals, computed from
// the block structure (a repeat's passes are multiplied out, not walked).
enum class Samples { decode, count };
// Whether repeat blocks are followed or every block is passed once, in file order.
enum class Repeats { follow, list_once };

struct ReaderOptions {
  Samples samples = Samples::decode;
  Repeats repeats = Repeats::follow;
  // How many times an endless repeat is played; 0 plays it without end.
  std::uint32_t endless_loops = 0;
  // The offsets of repeat start blocks whose repeat is played once, whatever
  // its count, in increasing order: an export that keeps them as loops.
  std::vector<std::uint64_t> once_repeats{};
};

inline constexpr std::size_t max_repeat_depth = 16;
inline constexpr std::size_t max_text_bytes = 1024;

class Reader {
 public:
  explicit Reader(ByteSource& source, ReaderOptions options = {});

  // The next event. After End or Error every call returns End.
  const Event& next();

 private:
  // What a type 8 block says about the next type 1 block.
  struct Extended {
    double rate_hz;
    int channels;
    std::uint16_t codec;
    bool operator==(const Extended&) const = default;
  };
  // The state a repeat pass starts in, as far as the count of what it plays
  // depends on it.
  struct CountState {
    RunningSound sound;
    std::optional<Extended> extended;
    bool operator==(const CountState&) const = default;
  };
  struct Pass {
    CountState entry;
    Length played;
  };
  struct Repeat {
    std::uint64_t start_block;   // where the repeat start block is
    std::uint64_t start_offset;  // the first block after it
    std::uint32_t remaining;     // further passes; ignored when endless
    bool endless;
    std::uint32_t passes;
    Length pass;                // what the pass under way has played
    Length done;                // what the passes before it played
    std::vector<Pass> counted;  // when counting: each pass walked so far
  };
  // A repeat counted from one state: what all its passes play, the state they
  // leave, and where reading goes on after its end block.
  struct CountedRepeat {
    CountState entry;
    CountState exit;
    Length played;
    std::uint64_t resume_offset;
  };

  // The stream and its queue of events (reader.cpp).
  void step();
  void read_header();
  void warn_header_cut(std::uint16_t header_size);
  void decode_step();
  void silence_step();
  void push(Event event) { queue_.push_back(std::move(event)); }
  void warn(ProblemKind kind, std::uint64_t at, std::string text);
  void fail(ProblemKind kind, std::uint64_t at, std::string text);
  void finish();
  void warn_cut_short();
  // Sound played: counted in the pass under way, or outside repeats in the totals.
  void add_played(std::uint64_t frames, double rate_hz, int channels);
  Length& pass_length() { return repeats_.empty() ? totals_.length : repeats_.back().pass; }

  // The blocks, one function for each type (blocks.cpp).
  void read_block();
  void sound_block(BlockInfo& info);
  void continuation_block(BlockInfo& info);
  void silence_block(BlockInfo& info);
  void marker_block(BlockInfo& info);
  void text_block(BlockInfo& info);
  void repeat_start_block(BlockInfo& info);
  void repeat_end_block(BlockInfo& info);
  void extended_block(BlockInfo& info);
  void new_sound_block(BlockInfo& info);
  void unknown_block(BlockInfo& info);
  const std::uint8_t* fixed_part(const BlockInfo& info, std::size_t need, const char* what);
  // The checks every sound block's format passes, then its data (types 1 and 9).
  void start_sound(BlockInfo& info, std::uint16_t codec, std::uint64_t data_bytes);
  // A sound block's data, counted or decoded in steps (types 1, 2 and 9).
  void sound_data(BlockInfo& info, std::uint64_t data_bytes, bool new_transfer);
  void skip_unplayable(const BlockInfo& info, ProblemKind kind, std::string text);
  // Moves to the end of the block; warns and finishes where the data ends first.
  void skip_rest();
  // Moves to the end of the block; false where the data ends first or a read
  // fails (the error is kept), and nothing is said.
  bool reach_block_end();

  // Repeats (repeats.cpp). begin_repeat and end_repeat return whether they
  // moved the reading position; count_remaining_passes whether it added the
  // passes left instead of walking them.
  bool begin_repeat(const BlockInfo& info);
  bool end_repeat(std::uint64_t at);
  bool count_remaining_passes(Repeat& top);
  void remember_counted(const Repeat& top);
  void close_repeat();
  void keep_outermost_repeat();
  [[nodiscard]] CountState count_state() const { return {sound_, extended_}; }
  void restore(const CountState& state);

  ReaderOptions options_;
  BlockWindow window_;

  enum class Stage { header, blocks, done };
  Stage stage_ = Stage::header;
  Event event_;
  std::deque<Event> queue_;
  std::vector<std::int16_t> samples_;

  RunningSound sound_;
  std::optional<Extended> extended_;

  // The block being read: where it starts, its length field, and how much of
  // it the file holds (for a stream, the whole length until its end is met).
  struct {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t available = 0;
  } block_;
  std::uint64_t data_remaining_ = 0;
  std::uint64_t silence_remaining_ = 0;
  double silence_rate_hz_ = 0;
  bool finish_pending_ = false;

  std::vector<Repeat> repeats_;
  std::size_t ignored_repeats_ = 0;
  // When counting: the repeats counted so far, by the offset of their start block.
  std::unordered_map<std::uint64_t, std::vector<CountedRepeat>> counted_repeats_;
  Totals totals_;
};

}  // namespace huskal::voc
