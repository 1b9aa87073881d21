// The listing scan: "DIR > HOLD", then every field of "HOLD" whose characters 10 to 12 are "VOC".
#pragma once

#include "picker/program.hpp"

namespace huskal::picker {

// The listing command, the scan of "HOLD", its close and delete.
void scan_listing(Runtime& rt, Program& program);

// The scan itself, over file number 1 open for input: every field up to the
// end of the data, each "VOC" field counted and its name field stored.
void collect_voc_names(Runtime& rt, Program& program);

}  // namespace huskal::picker
