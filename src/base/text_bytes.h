// The bytes with a meaning of their own in a library's text, in the copies
// and in the database: one name for each, used by every layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace base::bytes {

inline constexpr uint8_t tab = 9;
inline constexpr uint8_t lineFeed = 10;
inline constexpr uint8_t carriageReturn = 13;
// Ctrl-Z: the end of a text, whatever follows it in the file.
inline constexpr uint8_t endOfText = 26;
inline constexpr uint8_t space = 32;
inline constexpr uint8_t quote = 34;
inline constexpr uint8_t comma = 44;
// The start of a comment, which the cleaning cuts from a line.
inline constexpr uint8_t semicolon = 59;

// The line end of every text the tool reads and writes: a CR and an LF.
inline constexpr std::string_view lineEnd = "\r\n";

}  // namespace base::bytes
