// Plain words for the system's failures, as the player's messages give them.
#pragma once

#include <string>

namespace huskal::player {

// The reason an errno stands for, in lower-case words that fit after
// "vplay: NAME: " ("permission denied", "the disk is full").
[[nodiscard]] std::string plain_reason(int error_number);

}  // namespace huskal::player
