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

// UTF-8 text as the inside of a JSON string: the quote, the backslash and
// every control byte escaped.
void appendJsonEscaped(std::string& out, std::string_view text);
// The same in its quotes.
std::string jsonString(std::string_view text);

}  // namespace base
