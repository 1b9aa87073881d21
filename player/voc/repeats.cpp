// The VOC reader's repeats: passes followed one by one when decoding, multiplied out when counting.
#include "player/voc/reader.hpp"

#include <algorithm>
#include <limits>

#include "player/voc/format.hpp"

namespace huskal::voc {

bool Reader::begin_repeat(const BlockInfo& info) {
  if (repeats_.size() >= max_repeat_depth || ignored_repeats_ > 0) {
    warn(ProblemKind::repeat, info.offset,
         "repeats nested deeper than " + std::to_string(max_repeat_depth) + "; played once");
    ++ignored_repeats_;
    return false;
  }
  const bool counting = options_.samples == Samples::count;
  if (counting) {
    // Counted before from the same state, the repeat plays the same again.
    if (const auto known = counted_repeats_.find(info.offset); known != counted_repeats_.end()) {
      const CountState entry = count_state();
      for (const CountedRepeat& counted : known->second) {
        if (counted.entry == entry) {
          pass_length().add(counted.played);
          restore(counted.exit);
          if (!window_.seek(counted.resume_offset)) {
            finish();
          }
          return true;
        }
      }
    }
  }
  const bool once =
      std::binary_search(options_.once_repeats.begin(), options_.once_repeats.end(), info.offset);
  const bool endless = !once && info.repeat_count == endless_count;
  Repeat repeat{info.offset,
                info.offset + 4 + info.length,
                endless || once ? 0u : info.repeat_count,
                endless,
                0,
                {},
                {},
                {}};
  if (counting) {
    repeat.counted.push_back(Pass{count_state(), {}});
  }
  repeats_.push_back(std::move(repeat));
  keep_outermost_repeat();
  return false;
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
  const bool counting = options_.samples == Samples::count;
  // A pass that gave no sound would give none again: stop rather than spin.
  const bool progress = top.pass.frames > 0;
  top.done.add(top.pass);
  if (counting) {
    top.counted.back().played = top.pass;
  }
  top.pass = {};
  bool again = false;
  if (progress) {
    if (top.endless) {
      totals_.endless = true;
      ++top.passes;
      again = options_.endless_loops == 0 || top.passes < options_.endless_loops;
    } else if (top.remaining > 0) {
      --top.remaining;
      again = true;
    }
  }
  if (again && counting && count_remaining_passes(top)) {
    if (stage_ == Stage::done) {
      return true;
    }
    again = false;
  }
  if (!again) {
    if (counting) {
      remember_counted(top);
    }
    close_repeat();
    return false;
  }
  if (counting) {
    top.counted.push_back(Pass{count_state(), {}});
  }
  if (!window_.seek(top.start_offset)) {
    finish();
  }
  return true;
}

// What a pass plays depends only on the state it starts in. When the next
// pass would start in the state an earlier pass of this repeat started in,
// the passes from that one on come round again and again, each playing what
// it played before: the passes left are added as whole rounds and a part of
// one, and the state after the last is the one that part leaves. Within a few
// passes the state comes round (a block boundary cuts a 16-bit stereo frame in
// at most four ways), so counting never walks the passes one by one.
bool Reader::count_remaining_passes(Repeat& top) {
  const CountState now = count_state();
  const auto same = std::find_if(top.counted.begin(), top.counted.end(),
                                 [&now](const Pass& pass) { return pass.entry == now; });
  if (same == top.counted.end()) {
    return false;
  }
  if (top.endless && options_.endless_loops == 0) {
    // Passes without end: nothing after them is ever reached.
    top.done = {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<double>::infinity()};
    finish();
    return true;
  }
  const std::uint64_t round = static_cast<std::uint64_t>(top.counted.end() - same);
  const std::uint64_t left = top.endless ? std::uint64_t{options_.endless_loops} - top.passes
                                         : std::uint64_t{top.remaining} + 1;
  const auto part_end = same + static_cast<std::ptrdiff_t>(left % round);
  Length one_round;
  Length part;
  for (auto pass = same; pass != top.counted.end(); ++pass) {
    one_round.add(pass->played);
    if (pass < part_end) {
      part.add(pass->played);
    }
  }
  top.done.add(one_round, left / round);
  top.done.add(part);
  restore(part_end->entry);
  return true;
}

void Reader::remember_counted(const Repeat& top) {
  // A repeat end cut short by the end of the file ends the reading there. A
  // stream's repeat end with a body of its own is known to be whole only once
  // it has been read past.
  if (block_.available < block_.length || (!window_.size() && block_.length > 0)) {
    return;
  }
  counted_repeats_[top.start_block].push_back(CountedRepeat{
      top.counted.front().entry, count_state(), top.done, block_.offset + 4 + block_.length});
}

// Ends the repeat on top: what it played counts in the pass around it.
void Reader::close_repeat() {
  Length played = repeats_.back().done;
  played.add(repeats_.back().pass);
  repeats_.pop_back();
  pass_length().add(played);
  keep_outermost_repeat();
}

// Every pass goes back to the start of its repeat, and the outermost repeat
// starts first: from there on, a stream keeps what it reads.
void Reader::keep_outermost_repeat() {
  window_.keep_from(repeats_.empty() ? std::nullopt : std::optional(repeats_.front().start_offset));
}

void Reader::restore(const CountState& state) {
  sound_ = state.sound;
  extended_ = state.extended;
}

}  // namespace huskal::voc
