// File number 1: the listing, opened for input, read field by field, closed and deleted.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.hpp"
#include "runtime/text.hpp"

namespace huskal::runtime {

// Opens an existing file for input as file number 1.
void open_input(Runtime& rt, std::string_view name);

// True when no data is left in file number 1: the end of the file, or a
// Ctrl-Z byte.
bool at_end_of_data(Runtime& rt);

// The next field of file number 1: up to a comma or a line end, without the
// blanks around it; a field in double quotes may hold commas and line ends.
Text read_field(Runtime& rt);

// The same, into `value`, whose storage is used again from field to field.
void read_field(Runtime& rt, Text& value);

// The common case of read_field, cut straight out of the buffer once the
// field's first byte has been fetched: the field ends at a comma, or at a CR
// whose next byte is in the buffer too, with no LF, NUL or Ctrl-Z before it,
// and its value does not begin with a double quote. Then `value` is the field
// and the position is past its end; otherwise nothing changes and the result
// is false.
bool cut_unquoted_field(InputFile& file, Text& value);

// Closes file number 1; nothing happens when it is not open.
void close_input(Runtime& rt);

// Deletes the normal files of that name.
void delete_file(Runtime& rt, std::string_view name);

// The drive letter, the current directory and the name, upper-cased, as
// DOS completes a name to a full path.
std::string full_path(std::string_view drive_and_directory, std::string_view name);

}  // namespace huskal::runtime
