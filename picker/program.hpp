// The program's run: its variables and its fixed sequence of steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "picker/random.hpp"
#include "runtime/runtime.hpp"
#include "runtime/text.hpp"

namespace huskal::picker {

using runtime::Runtime;
using runtime::Text;

// The slots the table has at start (1 to 512; slot 0 is never used).
inline constexpr std::size_t voc_table_slots = 513;
// The largest slot number: matches beyond it are neither stored nor counted.
inline constexpr float max_voc_count = 32767.0f;

struct Program {
  Text work_text;
  float voc_count = 0.0f;
  std::vector<Text> voc_names = std::vector<Text>(voc_table_slots);
  float pick = 0.0f;
  Generator generator;
};

// A single-precision value rounded to the nearest 16-bit slot number, a
// halfway value to the even neighbour; nothing when out of range, not a
// number or infinite.
[[nodiscard]] std::optional<std::int16_t> to_slot(float value);

// True when characters 10 to 12 of a field are exactly "VOC".
[[nodiscard]] bool is_voc_field(std::string_view field);

// The whole run, from the notices to the end. Never returns.
[[noreturn]] void run_program(Runtime& rt, Program& program);

// "VPLAY " and the name field in slot `pick`, run through the interpreter.
void run_player(Runtime& rt, Program& program);

// The bell and "Can't find any VOCs!!".
void report_no_vocs(Runtime& rt);

}  // namespace huskal::picker
