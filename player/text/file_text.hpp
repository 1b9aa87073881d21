// Texts taken from a VOC file as a written sound file holds them: UTF-8 whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace huskal::player {

// The bytes of a text block as UTF-8, shown as the player's line shows them
// but without regard to the user's locale: a valid UTF-8 character stays as
// it is, a control byte is shown in caret notation (^[ for ESC, ^? for DEL),
// and every other byte (no UTF-8, or a C1 control character) as \xNN.
[[nodiscard]] std::string file_text(std::string_view bytes);

// The length of the valid UTF-8 character at the start of `text`, or 0 when
// the bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, a character cut short or past U+10FFFF).
[[nodiscard]] std::size_t utf8_length(std::string_view text);

}  // namespace huskal::player
