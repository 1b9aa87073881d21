// File number 1: the listing, opened for input, closed and deleted (field_read.hpp reads it).
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.hpp"

namespace huskal::runtime {

// Each operation takes the address of the program's call that made it, which
// a failure reports.

// Opens an existing file for input as file number 1.
void open_input(Runtime& rt, std::string_view name, CodeAddress where);

// Closes file number 1; nothing happens when it is not open.
void close_input(Runtime& rt, CodeAddress where);

// Deletes the normal files of that name.
void delete_file(Runtime& rt, std::string_view name, CodeAddress where);

// The drive letter, the current directory and the name, upper-cased, as
// DOS completes a name to a full path.
[[nodiscard]] std::string full_path(std::string_view drive_and_directory, std::string_view name);

}  // namespace huskal::runtime
