// The key prompt's wait on a terminal: one key, read raw, with the terminal's settings put back.
#pragma once

namespace huskal::platform {

// When standard input is a terminal: discards what was typed before, waits
// for one key without echo and reads what is left of it (the rest of an
// escape sequence). The terminal's settings are always put back, also when
// a signal ends the program meanwhile. Nothing happens on anything else.
void wait_for_terminal_key();

}  // namespace huskal::platform
