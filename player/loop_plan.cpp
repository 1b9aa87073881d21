// Which repeats of a VOC file an export can write once, as a sampler loop (--keep-loops).
#include "player/loop_plan.hpp"

#include <optional>
#include <string>
#include <variant>

namespace huskal::player {

namespace {

// A repeat whose end has not come yet. They are kept as a stack, the outermost first, so an end
// block always closes the last one.
struct OpenRepeat {
  std::uint64_t offset = 0;
  bool sound = false;
  std::optional<std::string> unrollable;  // why it cannot be one loop
};

}  // namespace

LoopPlan plan_loops(voc::ByteSource& source, std::size_t most_loops) {
  LoopPlan plan;
  std::vector<OpenRepeat> open;
  voc::Reader reader(source, {voc::Samples::count, voc::Repeats::list_once, 1});
  for (;;) {
    const voc::Event& event = reader.next();
    const auto* block = std::get_if<voc::BlockInfo>(&event);
    if (block == nullptr) {
      if (std::holds_alternative<voc::End>(event) || std::holds_alternative<voc::Error>(event)) {
        // Repeats still open here are dropped unsaid, and an error ends the plan with what it has
        // so far.
        return plan;
      }
      continue;
    }
    const auto mark_all = [&](const char* reason) {
      for (OpenRepeat& repeat : open) {
        // The first reason stays: silence followed by an inner repeat is said as silence.
        if (!repeat.unrollable) {
          repeat.unrollable = reason;
        }
      }
    };
    switch (block->type) {
      case 1:
      case 2:
      case 9:
        if (block->frames > 0) {
          for (OpenRepeat& repeat : open) {
            // Sound inside an inner repeat counts for the outer ones too.
            repeat.sound = true;
          }
        }
        break;
      case 3: mark_all("it holds silence, which is no sound a loop can hold"); break;
      case 6:
        // Marked before the push, so that the new repeat does not count as holding itself. An
        // inner one starts with a reason set, which is never shown: only the outermost is said.
        mark_all("it holds another repeat");
        open.push_back(
            {block->offset, false, open.empty() ? std::nullopt : std::optional<std::string>("")});
        break;
      case 7:
        if (open.empty()) {
          break;
        }
        if (open.size() == 1) {
          const OpenRepeat& repeat = open.back();
          // With `most_loops` 1, the first fit repeat goes to `offsets` and the second comes here.
          if (!repeat.unrollable && repeat.sound && plan.offsets.size() == most_loops) {
            plan.unrolled.push_back({voc::ProblemKind::repeat, repeat.offset,
                                     "repeat written unrolled: the file holds " +
                                         (most_loops == 1 ? std::string("one loop")
                                                          : std::to_string(most_loops) + " loops") +
                                         " only"});
          } else if (!repeat.unrollable && repeat.sound) {
            plan.offsets.push_back(repeat.offset);
          } else if (repeat.unrollable) {
            // Sound is not asked for here: a repeat over silence alone is said too.
            plan.unrolled.push_back({voc::ProblemKind::repeat, repeat.offset,
                                     "repeat written unrolled: " + *repeat.unrollable});
          }
        }
        open.pop_back();
        break;
      default: break;
    }
  }
}

}  // namespace huskal::player
