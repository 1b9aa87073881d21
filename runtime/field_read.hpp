// File number 1 read field by field: the end test and the field read.
#pragma once

#include "runtime/runtime.hpp"
#include "runtime/text.hpp"

namespace huskal::runtime {

// Each operation takes the address of the program's call that made it, which
// a failure reports.

// True when no data is left in file number 1: the end of the file, or a
// Ctrl-Z byte.
[[nodiscard]] bool at_end_of_data(Runtime& rt, CodeAddress where);

// The next field of file number 1: up to a comma or a line end, without the
// blanks around it; a field in double quotes may hold commas and line ends.
[[nodiscard]] Text read_field(Runtime& rt, CodeAddress where);

// The same, into `value`, whose storage is used again from field to field.
void read_field(Runtime& rt, Text& value, CodeAddress where);

}  // namespace huskal::runtime
