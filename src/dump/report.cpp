/*
 * Converts raw bytes into printable forms (glyphs, lines, base64) and a type code into a word; the
 * functions share no state.
 */
#include "dump/report.h"

#include "base/cp437.h"

namespace dump {

std::string glyphText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (const char byte : bytes) text += base::cp437Utf8(static_cast<uint8_t>(byte));
  return text;
}

// The returned views point into `bytes`, which must outlive them. "a\r\nb" gives "a" and "b" with
// `lastLineEnded` false.
std::vector<std::string_view> splitLines(std::string_view bytes, bool& lastLineEnded) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      lastLineEnded = false;
      return lines;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  lastLineEnded = true;
  return lines;
}

std::string base64(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t taken = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t byte = k < taken ? static_cast<uint8_t>(bytes[i + k]) : 0;
      group = (group << 8) | byte;
    }
    // `taken` + 1 letters carry data and '=' fills the rest: a lone last byte 0x4D makes the group
    // 0x4D0000 and gives "TQ==".
    for (size_t k = 0; k < 4; ++k) {
      text += k <= taken ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

const char* typeName(int16_t code) { return code == 0 ? "INTEGER" : "other"; }

}  // namespace dump
