#include "textio/console.h"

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
  if (rows == 0 || at.row < rows) ++at.row;
}

void showBytes(std::string_view bytes) {
  const int columns = screen().columns();
  Cursor& at = cursor();
  for (char c : bytes) {
    screen().put(static_cast<uint8_t>(c));
    if (++at.column > columns) moveToNextRow();
  }
}

void showWrapped(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int columns = screen().columns();
  if (cursor().column + length - 1 > columns && length <= columns) moveToNextRow();
  showBytes(bytes);
}

}  // namespace

base::ByteString numberText(int32_t value) {
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(magnitude);
  text += ' ';
  return base::ByteString(text);
}

void clearScreen() {
  screen().clear();
  cursor() = Cursor();
}

void printString(const base::ByteString& text) {
  honourBreak();
  showWrapped(text.view());
}

void printNumber(int32_t value) {
  honourBreak();
  showWrapped(numberText(value).view());
}

void printLineEnd() { moveToNextRow(); }

void printUnwrapped(std::string_view text) { showBytes(text); }

int cursorRow() { return cursor().row; }
int cursorColumn() { return cursor().column; }

}  // namespace textio
