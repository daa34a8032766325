// The screens of a run on Linux: the terminal, or standard error when there
// is no terminal. Both show every byte as its code page 437 glyph; nothing
// they write for a byte is ever a control byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal.h"

namespace host {

// How glyphs are written: UTF-8, or, when the locale's character set is not
// UTF-8, printable ASCII as itself and every other glyph as "?".
enum class GlyphSet { utf8, ascii };

// The glyph set of the locale named by the environment (LC_ALL, LC_CTYPE,
// LANG). The process's own locale is left as it was.
GlyphSet localeGlyphSet();

// The colours a cleared screen gets: light grey on black, or, for a person
// who asked for no colour (NO_COLOR), the terminal's own.
enum class Colours { greyOnBlack, terminalOwn };

// The bytes that show the glyph of `byte`.
std::string_view glyphText(uint8_t byte, GlyphSet glyphs);

struct ScreenSize {
  int rows;
  int columns;
};

// The terminal's size by TIOCGWINSZ; 25 rows and 80 columns for what it
// does not report.
ScreenSize terminalSize(int fd);

// The controlling terminal. The console model keeps the cursor; this screen
// writes glyphs and its own CR LF, so a row filled to the last column moves
// on exactly when the model says. The bytes of one operation of the model
// (its glyphs and the CR LF of a wrap included) are gathered and go out in
// one write at the flush; the clear and the leave go out at once.
class TtyScreen final : public Screen {
 public:
  TtyScreen(int fd, ScreenSize size, GlyphSet glyphs, Colours colours);
  int rows() const override { return size_.rows; }
  int columns() const override { return size_.columns; }
  void clear() override;
  void put(uint8_t byte) override;
  void putBytes(std::string_view bytes) override;
  void lineEnd() override;
  void flush() override;
  // Resets the colours, ends a row left unfinished with CR LF, and gives the
  // terminal its saved mode back.
  void leave() override;

  // The most bytes gathered for one write: an operation of more (over
  // 2,700 glyphs, where a screen of 25 rows of 80 columns holds 2,000) goes
  // out in a write each time they fill. The tool shows no text that long.
  static constexpr size_t gatheredCapacity = 8192;

 private:
  void gather(std::string_view bytes);
  int fd_;
  ScreenSize size_;
  GlyphSet glyphs_;
  Colours colours_;
  bool insideRow_ = false;  // a glyph was put since the last line end
  // Kept in the screen itself, so that showing needs no memory of the run.
  std::array<char, gatheredCapacity> gathered_;
  size_t gatheredLength_ = 0;
};

// No terminal: 80 columns without a row limit; each row goes to `fd` as
// glyphs and a line feed once it is complete, and an unfinished row when
// the run ends.
class HeadlessScreen final : public Screen {
 public:
  HeadlessScreen(int fd, GlyphSet glyphs);
  int rows() const override { return 0; }
  int columns() const override { return 80; }
  void clear() override;
  void put(uint8_t byte) override;
  void putBytes(std::string_view bytes) override;
  void lineEnd() override;
  void leave() override;

 private:
  void writeRow();
  int fd_;
  GlyphSet glyphs_;
  std::string row_;
};

}  // namespace host
