// Text strings: 0 to 32767 8-bit characters, and the text operations the program uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/runtime.hpp"

namespace huskal::runtime {

using Text = std::string;

inline constexpr std::size_t max_text_length = 32767;

// Each operation takes the address of the program's call that made it, which
// a failure reports.

// destination := text.
void assign_text(Runtime& rt, Text& destination, std::string_view text, CodeAddress where);

// The first `count` characters (all of them when the text is shorter).
[[nodiscard]] Text left_text(Runtime& rt, std::string_view text, std::size_t count,
                             CodeAddress where);

// destination := left followed by right. Longer than 32767 characters is
// error 5 "Illegal function call".
void join_text(Runtime& rt, Text& destination, std::string_view left, std::string_view right,
               CodeAddress where);

}  // namespace huskal::runtime
