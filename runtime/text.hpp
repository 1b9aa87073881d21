// Text strings: 0 to 32767 8-bit characters, and the text operations the program uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/runtime.hpp"

namespace huskal::runtime {

using Text = std::string;

inline constexpr std::size_t max_text_length = 32767;

// The first `count` characters (all of them when the text is shorter).
Text left_text(std::string_view text, std::size_t count);

// The characters from position `start` (counted from 1) on, at most `count`
// of them; the empty text when the text is shorter than `start`.
Text mid_text(std::string_view text, std::size_t start, std::size_t count);

// destination := left followed by right. Longer than 32767 characters is
// error 5 "Illegal function call".
void join_text(Runtime& rt, Text& destination, std::string_view left, std::string_view right);

}  // namespace huskal::runtime
