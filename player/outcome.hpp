// What playing, exporting or describing one file came to.
#pragma once

namespace huskal::player {

// `skipped` and `quit`: a key asked for the next file, or for the end of the run.
enum class Outcome { played, failed, no_device, interrupted, skipped, quit };

}  // namespace huskal::player
