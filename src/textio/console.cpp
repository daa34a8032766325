#include "textio/console.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "textio/end_run.h"
#include "textio/run.h"

namespace textio {

namespace {

host::Screen& screen() { return *run().console.screen; }

Cursor& cursor() { return run().cursor; }

void moveToNextRow() {
  screen().lineEnd();
  Cursor& at = cursor();
  at.column = 1;
  const int rows = screen().rows();
  // On the last row the number stays put, as the screen scrolls instead. With a row count of 0
  // there is no last row and the number keeps growing.
  if (rows == 0 || at.row < rows) ++at.row;
}

// The bytes that fit on the cursor's row go to the screen at once: at
// least one, as the model never leaves the cursor past the last column.
void showBytes(std::string_view bytes) {
  host::Screen& shown = screen();
  const int columns = shown.columns();
  Cursor& at = cursor();
  while (!bytes.empty()) {
    // With 80 columns and the cursor at 79, five bytes go out as two, a row change, then three,
    // leaving the cursor at column 4.
    const size_t room = static_cast<size_t>(std::max(columns - at.column + 1, 1));
    const size_t count = std::min(room, bytes.size());
    shown.putBytes(bytes.substr(0, count));
    bytes.remove_prefix(count);
    at.column += static_cast<int>(count);
    if (at.column > columns) moveToNextRow();
  }
}

void showWrapped(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int columns = screen().columns();
  // At column 76 of 80, five bytes end exactly at column 80 and stay; six move to the next row
  // first. Text longer than a whole row starts where the cursor is.
  if (cursor().column + length - 1 > columns && length <= columns) moveToNextRow();
  showBytes(bytes);
}

}  // namespace

base::ByteString numberText(int32_t value) {
  // Widened before negating, because the magnitude of -2147483648 does not fit in int32_t.
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(magnitude);
  text += ' ';
  return base::ByteString(text);
}

// Each operation ends with the screen's flush: what it showed goes out
// together, before anything else the run does.
void clearScreen() {
  screen().clear();
  screen().flush();
  cursor() = Cursor();
}

void printString(const base::ByteString& text) {
  honourBreak();
  showWrapped(text.view());
  screen().flush();
}

void printNumber(int32_t value) {
  honourBreak();
  showWrapped(numberText(value).view());
  screen().flush();
}

void printLineEnd() {
  moveToNextRow();
  screen().flush();
}

void printUnwrapped(std::string_view text) {
  showBytes(text);
  screen().flush();
}

int cursorRow() { return cursor().row; }
int cursorColumn() { return cursor().column; }

}  // namespace textio
