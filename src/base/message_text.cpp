/*
 * Escapes the bytes one at a time, so the text can grow to four times its input.
 */
#include "base/message_text.h"

namespace base {

std::string escapedForMessage(std::string_view bytes) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // Unsigned, because a negative char shifted right would index before the start of hexDigits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\x";
      text += hexDigits[byte >> 4];
      text += hexDigits[byte & 0x0F];
    }
  }
  return text;
}

}  // namespace base
