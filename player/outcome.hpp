// What playing, exporting or describing one file came to.
#pragma once

namespace huskal::player {

enum class Outcome { played, failed, no_device, interrupted };

}  // namespace huskal::player
