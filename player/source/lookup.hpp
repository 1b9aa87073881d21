// Finds the sound file a name given to the player means.
#pragma once

#include <optional>
#include <string>

namespace huskal::player {

// The file `name` means: the name itself when such a file exists; otherwise,
// for a name without extension, the name with ".VOC"; then a file of the same
// directory whose name matches without regard to case; then the long-named file
// whose 8.3 alias (as the interpreter's DIR shows it) is the name. When no
// file is found so, the name itself when something of that name is there (a
// FIFO, a directory, a device), so that opening it can say what it is; "-"
// stands for standard input.
[[nodiscard]] std::optional<std::string> find_sound_file(const std::string& name);

}  // namespace huskal::player
