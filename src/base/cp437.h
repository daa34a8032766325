// Code page 437: the glyph of every byte value as a Unicode code point and
// as UTF-8. The control range shows its graphic glyphs (0x01 is U+263A,
// 0x0D is U+266A, 0x7F is U+2302); 0x00 is a blank space and 0xFF the
// no-break space.
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

char32_t cp437CodePoint(uint8_t byte);
// The UTF-8 bytes of the glyph of `byte`.
std::string_view cp437Utf8(uint8_t byte);

}  // namespace base
