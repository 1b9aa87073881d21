// File number 1: the listing, opened for input, read field by field, closed and deleted.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.hpp"
#include "runtime/text.hpp"

namespace huskal::runtime {

// Each operation takes the address of the program's call that made it, which
// a failure reports.

// Opens an existing file for input as file number 1.
void open_input(Runtime& rt, std::string_view name, CodeAddress where);

// True when no data is left in file number 1: the end of the file, or a
// Ctrl-Z byte.
[[nodiscard]] bool at_end_of_data(Runtime& rt, CodeAddress where);

// The next field of file number 1: up to a comma or a line end, without the
// blanks around it; a field in double quotes may hold commas and line ends.
[[nodiscard]] Text read_field(Runtime& rt, CodeAddress where);

// The same, into `value`, whose storage is used again from field to field.
void read_field(Runtime& rt, Text& value, CodeAddress where);

// Closes file number 1; nothing happens when it is not open.
void close_input(Runtime& rt, CodeAddress where);

// Deletes the normal files of that name.
void delete_file(Runtime& rt, std::string_view name, CodeAddress where);

// The drive letter, the current directory and the name, upper-cased, as
// DOS completes a name to a full path.
[[nodiscard]] std::string full_path(std::string_view drive_and_directory, std::string_view name);

}  // namespace huskal::runtime
