// Console output: the screen model of the run.
//
// The model keeps the cursor in the run and applies the wrap rule; the
// run's host::Screen shows the glyphs. Text goes to the screen only, never to
// standard output.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/byte_string.h"

namespace textio {

// The sign position, the decimal digits, one space: " 42 ", "-12 ".
base::ByteString numberText(int32_t value);

// Blanks the screen in light grey on black; cursor to row 1, column 1.
void clearScreen();
// A break check, the wrap rule, then each byte as its glyph.
void printString(const base::ByteString& text);
// numberText of the value, shown as printString shows it.
void printNumber(int32_t value);
// Cursor to column 1 of the next row, scrolling at the bottom.
void printLineEnd();
// The bytes at the cursor with neither the wrap rule nor a break check:
// the pieces of the failure message.
void printUnwrapped(std::string_view text);

int cursorRow();
int cursorColumn();

}  // namespace textio
