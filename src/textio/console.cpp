#include "textio/console.h"

#include <cstdio>
#include <string>

#include "host/host.h"

namespace textio {

namespace {

int row = 1;
int column = 1;

host::Screen& screen() { return *host::current().screen; }

void moveToNextRow() {
  screen().lineEnd();
  column = 1;
  const int rows = screen().rows();
  if (rows == 0 || row < rows) ++row;
}

void showBytes(std::string_view bytes) {
  const int columns = screen().columns();
  for (char c : bytes) {
    screen().put(static_cast<uint8_t>(c));
    if (++column > columns) moveToNextRow();
  }
}

void showWrapped(std::string_view bytes) {
  const int length = static_cast<int>(bytes.size());
  const int columns = screen().columns();
  if (column + length - 1 > columns && length <= columns) moveToNextRow();
  showBytes(bytes);
}

}  // namespace

ByteString numberText(int32_t value) {
  const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(magnitude);
  text += ' ';
  return ByteString(text);
}

void clearScreen() {
  screen().clear();
  row = 1;
  column = 1;
}

void printString(const ByteString& text) {
  honourBreak();
  showWrapped(text.view());
}

void printNumber(int32_t value) {
  honourBreak();
  showWrapped(numberText(value).view());
}

void printLineEnd() { moveToNextRow(); }

void printUnwrapped(std::string_view text) { showBytes(text); }

int cursorRow() { return row; }
int cursorColumn() { return column; }

}  // namespace textio
