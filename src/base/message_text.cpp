/*
 * Writes bytes in two escaped forms, one for messages and one for JSON. Both work byte by byte in
 * a single pass; jsonString only puts quotes round what appendJsonEscaped adds.
 */
#include "base/message_text.h"

#include <cstdint>

namespace base {

std::string escapedForMessage(std::string_view bytes) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, 0xE9 would be negative and index outside hexDigits; as an unsigned
    // byte it gives "\xe9".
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

void appendJsonEscaped(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 0xF];
        } else {
          // Bytes from 0x80 on pass as they are, which keeps UTF-8 sequences whole.
          out += c;
        }
    }
  }
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  appendJsonEscaped(out, text);
  return out + "\"";
}

}  // namespace base
