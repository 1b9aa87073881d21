// The program's run: its fixed sequence of steps, with a statement check after each.
#include "picker/program.hpp"

#include <cmath>

#include "picker/calls.hpp"
#include "picker/scan.hpp"
#include "runtime/command.hpp"

namespace huskal::picker {

namespace {

// An authorship notice, assigned and never shown (28, 16 and 12 characters).
constexpr std::string_view notices[] = {
    "huskal - a random VOC player",
    "(C) huskal devs.",
    "Made in 2026",
};
static_assert(notices[0].size() == 28 && notices[1].size() == 16 && notices[2].size() == 12);

// The seconds of the time of day, plus one: always a whole number 1 to 60.
double seconds_plus_one(Runtime& rt) {
  // The text is already rounded with its carry done, so the seconds are at most 59: 12:34:59.70
  // becomes "12:35:00" and gives 1.0.
  return seconds_value(time_of_day_text(rt.dos().time_of_day())) + 1.0;
}

}  // namespace

std::optional<std::int16_t> to_slot(float value) {
  // A NaN fails both range comparisons below and would reach the cast, whose result is then
  // undefined.
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  // 2.5 becomes 2 and 3.5 becomes 4.
  const float rounded = std::nearbyint(value);  // ties to even
  // Tested after rounding, because 32767.5 rounds up to 32768, which no longer fits.
  if (rounded < -32768.0f || rounded > 32767.0f) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(rounded);
}

bool is_voc_field(std::string_view field) {
  // The length test comes first, as substr throws when its start lies past the end. The match is
  // case-sensitive.
  return field.size() >= 12 && field.substr(9, 3) == "VOC";
}

void run_program(Runtime& rt, Program& program) {
  runtime::assign_text(rt, program.work_text, notices[0], call::first_notice);
  rt.statement_check();
  runtime::assign_text(rt, program.work_text, notices[1], call::second_notice);
  rt.statement_check();
  runtime::assign_text(rt, program.work_text, notices[2], call::third_notice);
  rt.statement_check();

  // Replaces bits 8 to 23 of the state and keeps the low 8. A seed of 1.0 folds to 0x3FF0 and
  // leaves the state at 0x3FF000.
  seed_generator(program.generator, seconds_plus_one(rt));
  rt.statement_check();
  rt.statement_check();

  scan_listing(rt, program);

  if (program.voc_count != 0.0f) {
    rt.statement_check();
    // A second clock reading, but only its sign and non-zero upper bits matter: any value from 1
    // to 60 advances the generator by one step.
    const float argument = static_cast<float>(seconds_plus_one(rt));
    // The random value is below 1, so the pick stays within the filled slots: 0.5 with 3 names
    // gives floor(1.5) + 1 = 2.
    program.pick = draw_pick(next_random(program.generator, argument), program.voc_count);
    rt.statement_check();
    run_player(rt, program);
  } else {
    report_no_vocs(rt);
  }
  rt.end_run();
}

void run_player(Runtime& rt, Program& program) {
  const std::optional<std::int16_t> slot = to_slot(program.pick);
  if (!slot) {
    // fatal_error is given no address, so the call is named first. The use of *slot below relies
    // on fatal_error not returning.
    rt.enter(call::pick_slot);
    rt.fatal_error(runtime::RunTimeError::overflow);
  }
  // The index is not checked against the table; it relies on the pick being a slot that the scan
  // has filled.
  runtime::join_text(rt, program.work_text, "VPLAY ",
                     program.voc_names[static_cast<std::size_t>(*slot)], call::player_command_text);
  rt.statement_check();
  runtime::run_command(rt, program.work_text, call::player_command);
  rt.statement_check();
}

void report_no_vocs(Runtime& rt) {
  rt.statement_check();
  rt.console().sound_bell();
  rt.statement_check();
  rt.console().print_line("Can't find any VOCs!!");
  rt.statement_check();
}

}  // namespace huskal::picker
