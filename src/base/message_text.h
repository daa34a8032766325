// Bytes from the command line or a file name, made safe to show in a
// program's message on standard error.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The bytes with each one that is not printable ASCII (0x00-0x1F, 0x7F and
// every byte from 0x80 on, C1 controls included) written as "\xHH", and a
// backslash as "\\", so that no message can reach a terminal as a control
// byte and every byte can be read back from it.
std::string escapedForMessage(std::string_view bytes);

}  // namespace base
