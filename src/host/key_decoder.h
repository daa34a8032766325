// One key decoded from the bytes a terminal sends.
//
// A terminal sends a key without a character code as an escape sequence
// (CSI "ESC [", SS3 "ESC O"; the xterm, rxvt and Linux console forms) and an
// Alt key as ESC and the character. They come back as the byte 0 and the
// key's PC scan code, so that only the Esc key itself reads as the single
// byte 27. Every ESC starts a key of its own, even inside an unfinished
// sequence, and no byte is ever dropped: a byte that does not continue the
// key it follows is put back as the start of the next one.
#pragma once

#include <string>

#include "host/terminal.h"

namespace host {

// Takes the bytes of one key: the empty string when none is waiting; a key
// with a character code as that one byte; any other key as 0 and its scan
// code. After an ESC the rest of a sequence is waited for a short moment (a
// lone Esc has nothing after it).
std::string decodeKey(Keyboard& keys);

}  // namespace host
