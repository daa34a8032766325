// The screen and the keyboard, as the tool's console sees them.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// Character cells with a cursor. The console model of the run keeps
// the cursor and the wrap rule and tells the screen what to do; the screen
// only shows glyphs and moves to the next row when told.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual int rows() const = 0;  // 0: no row limit (headless)
  virtual int columns() const = 0;
  // Every cell blank (in light grey on black, unless the person asked for
  // no colours), cursor at row 1, column 1.
  virtual void clear() = 0;
  // Shows the code page 437 glyph of the byte at the cursor and moves the
  // cursor one column right. The model never puts past the last column.
  virtual void put(uint8_t byte) = 0;
  // Shows the glyph of each byte in turn, as put does: the model hands over
  // at once the bytes that fit on the row. A screen that shows many glyphs
  // faster than one by one overrides it.
  virtual void putBytes(std::string_view bytes) {
    for (const char byte : bytes) put(static_cast<uint8_t>(byte));
  }
  // Cursor to column 1 of the next row; on the last row the screen scrolls
  // up one row first.
  virtual void lineEnd() = 0;
  // The end of one operation of the console model (a text, a number, a line
  // end, the clear): a screen that gathers what the calls before showed
  // sends it out now, so that nothing waits past the operation.
  virtual void flush() {}
  // The end of the run: attributes reset, anything pending written out, a
  // row left unfinished ended, the terminal's mode restored. The content
  // stays as it is.
  virtual void leave() = 0;
};

// The keyboard: bytes as the terminal delivers them. Never blocks longer
// than asked; headless or in the background it never has a byte.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when at least one byte is waiting.
  virtual bool byteWaiting() = 0;
  // Takes the next byte, waiting at most the given milliseconds (0: no wait).
  virtual bool takeByte(uint8_t& byte, int waitMilliseconds) = 0;
  // Gives back the byte just taken: it is waiting again, ahead of the rest,
  // so that the next takeByte gives it without a wait.
  virtual void putBack(uint8_t byte) = 0;
  // Discards every byte waiting, one put back included.
  virtual void discardWaiting() = 0;
};

struct ConsoleDevices {
  Screen* screen = nullptr;
  Keyboard* keyboard = nullptr;  // nullptr: no keyboard (headless, background)
};

// What opens the run's screen and keyboard. The devices belong to the
// console and live as long as it does.
class Console {
 public:
  virtual ~Console() = default;
  virtual ConsoleDevices open() = 0;
};

}  // namespace host
