// The listing scan: "DIR > HOLD", then every field of "HOLD" whose characters 10 to 12 are "VOC".
#include "picker/scan.hpp"

#include "picker/calls.hpp"
#include "runtime/command.hpp"
#include "runtime/field_read.hpp"
#include "runtime/input_file.hpp"

namespace huskal::picker {

namespace {

constexpr std::string_view listing_command = "DIR > HOLD";
constexpr std::string_view listing_file = "HOLD";
constexpr std::size_t name_field_length = 8;

}  // namespace

void collect_voc_names(Runtime& rt, Program& program) {
  // Tested before each read, so an empty listing reads no field and leaves the count at zero.
  while (!runtime::at_end_of_data(rt, call::end_test)) {
    rt.statement_check();
    runtime::read_field(rt, program.work_text, call::read_field);
    rt.statement_check();
    // At the limit the remaining fields are still read, but matches are passed over; this keeps
    // the count within what to_slot accepts.
    if (is_voc_field(program.work_text) && program.voc_count < max_voc_count) {
      rt.statement_check();
      // Raised before the store, so the first name goes to slot 1. A float holds whole numbers of
      // this size exactly.
      program.voc_count = program.voc_count + 1.0f;
      rt.statement_check();
      // Taken out now because the next read reuses work_text. The match guarantees at least 12
      // characters, so all 8 are there.
      Text name_field =
          runtime::left_text(rt, program.work_text, name_field_length, call::name_field);
      const std::optional<std::int16_t> slot = to_slot(program.voc_count);
      if (!slot) {
        rt.enter(call::count_slot);
        rt.fatal_error(runtime::RunTimeError::overflow);
      }
      // The table holds 512 names at start and grows by itself beyond.
      const auto index = static_cast<std::size_t>(*slot);
      // The first growth comes at match 513, when the size goes from 513 to 514. The call is named
      // before resize, which can run out of memory.
      if (index >= program.voc_names.size()) {
        rt.enter(call::store_name);
        program.voc_names.resize(index + 1);
      }
      program.voc_names[index] = std::move(name_field);
      rt.statement_check();
    }
    rt.statement_check();
  }
}

void scan_listing(Runtime& rt, Program& program) {
  // The command creates the file that the next step opens, so it has to come first.
  runtime::run_command(rt, listing_command, call::listing_command);
  rt.statement_check();
  runtime::open_input(rt, listing_file, call::open_listing);
  rt.statement_check();

  collect_voc_names(rt, program);
  rt.statement_check();

  // Closed before it is deleted; from here on the run needs only the names and the count in
  // program.
  runtime::close_input(rt, call::close_listing);
  rt.statement_check();
  runtime::delete_file(rt, listing_file, call::delete_listing);
  rt.statement_check();
}

}  // namespace huskal::picker
