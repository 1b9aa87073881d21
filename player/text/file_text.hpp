// Texts taken from a VOC file as a written sound file holds them: UTF-8 whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace huskal::player {

// The bytes of a text block as UTF-8, shown as the player's line shows them
// but without regard to the user's locale: a valid UTF-8 character stays as
// it is, a control byte is shown in caret notation (^[ for ESC, ^? for DEL),
// and every other byte (no UTF-8, or a C1 control character) as \xNN.
[[nodiscard]] std::string file_text(std::string_view bytes);

}  // namespace huskal::player
