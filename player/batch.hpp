// A folder conversion: every sound named written into one folder, several at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "player/cli.hpp"

namespace huskal::player {

// Writes one sound as a single export does, the one name of `one` into its
// --output; returns the exit code, or ends by the signal that stopped it.
using ExportOne = std::function<int(const Invocation& one)>;

// The file each input is written to: DIR/BASENAME.TYPE, the input's name
// without its extension.
[[nodiscard]] std::string batch_output_name(const std::string& folder, const std::string& input,
                                            const std::string& type);

// Converts every name of `line` into the folder its --output names (made
// when it is missing and its name ends in "/"), `line.jobs` at once (or one
// for each core), each in a process of its own that `export_one` runs.
// Nothing is written when two inputs would share an output; an output that
// is there already is kept unless `line.force`. An input that fails is said
// and the rest go on. On a terminal one line shows how far the batch is.
// Returns 0 when every input was converted or kept, else 1; a signal that
// asks to end stops the conversions under way (each removes its file), and
// then ends the program.
[[nodiscard]] int convert_folder(const Invocation& line, ExportOne export_one);

}  // namespace huskal::player
