// The pieces of an export's structure: texts as a file holds them, places
// rounded once, and which repeats can be one loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/loop_plan.hpp"
#include "player/structure_tracker.hpp"
#include "player/text/file_text.hpp"
#include "tools/vocwrite/voc_writer.hpp"

namespace {

using huskal::player::file_text;
using huskal::player::LoopPlan;
using huskal::player::plan_loops;
using huskal::player::StructureTracker;
using vocwrite::Codec;
using vocwrite::VocWriter;

TEST(FileText, KeepsUtf8AndShowsEveryOtherByte) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"tab\there, bell\a, esc\x1b, del\x7f", "tab^Ihere, bell^G, esc^[, del^?"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
      // Bytes of another code page, a cut sequence, an overlong form, a
      // surrogate, a C1 control character: each byte shown alone.
      {"\x82\xE9", "\\x82\\xE9"},
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xC2\x85", "\\xC2\\x85"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_text(c.bytes), c.shown) << c.bytes;
  }
}

TEST(StructureTracker, PlacesOfResampledSoundAreRoundedOnce) {
  StructureTracker tracker({true, false});
  tracker.start_output(8000);
  // A thousand frames at 11 025 Hz, one at a time, are 725.6 output frames:
  // rounding each would give 1000.
  for (int i = 0; i < 1000; ++i) {
    tracker.sound(1, 11025);
  }
  tracker.marker(1);
  // A stretch whose rate rounds to the output's is not resampled.
  tracker.sound(1000, 8000.4);
  tracker.text("t");
  const auto structure = tracker.take(5000);
  ASSERT_EQ(structure.cues.size(), 2u);
  EXPECT_EQ(structure.cues[0].frame, 726u);
  EXPECT_EQ(structure.cues[0].label, "marker 1");
  EXPECT_EQ(structure.cues[1].frame, 1726u);
  // No place lies past the end of what was written.
  EXPECT_EQ(StructureTracker({true, false}).take(0).cues.size(), 0u);
}

TEST(LoopPlan, ARepeatOfSoundOnlyIsOneLoop) {
  const std::vector<std::uint8_t> a(100, 0x80);
  struct Case {
    const char* what;
    VocWriter voc;
    std::vector<std::size_t> loops;     // the repeat start blocks, by their index in the file
    std::vector<std::size_t> unrolled;  // the repeats said to stay unrolled
  };
  const std::vector<Case> cases = {
      {"sound, a marker and a text",
       VocWriter()
           .repeat_start(3)
           .sound_data(156, Codec::pcm_u8, a)
           .marker(1)
           .text("x")
           .continuation(a)
           .repeat_end(),
       {0},
       {}},
      {"two in a row, one endless",
       VocWriter()
           .repeat_start(1)
           .sound_data(156, Codec::pcm_u8, a)
           .repeat_end()
           .repeat_start(0xFFFF)
           .sound_data(156, Codec::pcm_u8, a)
           .repeat_end(),
       {0, 3},
       {}},
      {"nested: the outer one is said",
       VocWriter()
           .sound_data(156, Codec::pcm_u8, a)
           .repeat_start(1)
           .repeat_start(1)
           .sound_data(156, Codec::pcm_u8, a)
           .repeat_end()
           .repeat_end(),
       {},
       {1}},
      {"silence", VocWriter().repeat_start(1).silence(10, 156).repeat_end(), {}, {0}},
      {"no sound", VocWriter().repeat_start(1).marker(2).repeat_end(), {}, {}},
      {"no end", VocWriter().repeat_start(1).sound_data(156, Codec::pcm_u8, a), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    huskal::voc::MemorySource source(c.voc.bytes());
    const LoopPlan plan = plan_loops(source);
    std::vector<std::uint64_t> want_loops;
    for (const std::size_t block : c.loops) {
      want_loops.push_back(c.voc.block_starts().at(block));
    }
    std::vector<std::uint64_t> want_unrolled;
    for (const std::size_t block : c.unrolled) {
      want_unrolled.push_back(c.voc.block_starts().at(block));
    }
    std::vector<std::uint64_t> got_unrolled;
    for (const auto& problem : plan.unrolled) {
      got_unrolled.push_back(problem.offset);
    }
    EXPECT_EQ(plan.offsets, want_loops);
    EXPECT_EQ(got_unrolled, want_unrolled);
  }
}

}  // namespace
