// Reading directories for DIR: DOS paths to POSIX ones, one pass over the entries, the heading.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "command/error.hpp"
#include "command/listing.hpp"

namespace huskal::command {

// "C:\SOUNDS\BELLS" gives "/SOUNDS/BELLS": the drive is dropped and
// backslashes become slashes.
[[nodiscard]] std::string to_posix_path(std::string_view dos_path);

// The names of a directory's entries, without . and ..
[[nodiscard]] std::expected<std::vector<std::string>, Error> read_names(
    const std::string& directory);

// A path whose parts may be given by their shown 8.3 names, case aside: each
// part is taken as it is when such an entry exists, and otherwise looked up
// among the shown names of its directory. The path must end at a directory.
[[nodiscard]] std::expected<std::string, Error> resolve_directory(std::string_view posix_path);

// The DOS path of an absolute, resolved path, made of shown 8.3 names
// ("C:\" at the root).
[[nodiscard]] std::string dos_path_of(const std::string& real_path);

// Everything a listing of the directory needs, in one pass over its entries
// with one fstatat each (following symbolic links).
[[nodiscard]] std::expected<DirectoryTable, Error> read_directory(const std::string& directory);

}  // namespace huskal::command
