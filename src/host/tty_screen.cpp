#include "host/tty_screen.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "host/terminal_mode.h"
#include "textio/cp437.h"

namespace host {

namespace {

constexpr std::string_view clearInGreyOnBlack = "\x1b[0;37;40m\x1b[2J\x1b[H";
constexpr std::string_view clearInTerminalColours = "\x1b[2J\x1b[H";
constexpr std::string_view resetColours = "\x1b[0m";
constexpr std::string_view resetColoursAndEndTheRow = "\x1b[0m\r\n";
constexpr std::string_view lineEndSequence = "\r\n";
// The most bytes a glyph takes: the UTF-8 form of a code point below U+10000.
constexpr size_t longestGlyph = 3;

bool namesUtf8(std::string_view codeset) {
  std::string plain;
  for (char c : codeset) {
    if (c == '-' || c == '_') continue;
    plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return plain == "utf8";
}

// The locale the environment asks for, as setlocale reads it.
std::string_view requestedLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::array<char, 256> makeAsciiGlyphs() {
  std::array<char, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t point = textio::cp437CodePoint(static_cast<uint8_t>(byte));
    glyphs[static_cast<size_t>(byte)] =
        (point >= 0x20 && point <= 0x7E) ? static_cast<char>(point) : '?';
  }
  return glyphs;
}

}  // namespace

GlyphSet localeGlyphSet() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current != nullptr ? current : "C";
  bool utf8;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    utf8 = namesUtf8(nl_langinfo(CODESET));
  } else {
    // The locale is not installed: trust the character set in its name.
    const std::string_view name = requestedLocale();
    const size_t dot = name.find('.');
    utf8 = dot != std::string_view::npos &&
           namesUtf8(name.substr(dot + 1, name.find('@', dot) - dot - 1));
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8 ? GlyphSet::utf8 : GlyphSet::ascii;
}

std::string_view glyphText(uint8_t byte, GlyphSet glyphs) {
  if (glyphs == GlyphSet::utf8) return textio::cp437Utf8(byte);
  static const std::array<char, 256> ascii = makeAsciiGlyphs();
  return std::string_view(&ascii[byte], 1);
}

void writeToScreen(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

ScreenSize terminalSize(int fd) {
  winsize size{};
  ScreenSize result{25, 80};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return result;
  if (size.ws_row > 0) result.rows = size.ws_row;
  if (size.ws_col > 0) result.columns = size.ws_col;
  return result;
}

TtyScreen::TtyScreen(int fd, ScreenSize size, GlyphSet glyphs, Colours colours)
    : fd_(fd), size_(size), glyphs_(glyphs), colours_(colours) {}

void TtyScreen::write(std::string_view bytes) { writeToScreen(fd_, bytes.data(), bytes.size()); }

void TtyScreen::clear() {
  insideRow_ = false;
  if (colours_ == Colours::terminalOwn) {
    write(clearInTerminalColours);
    return;
  }
  write(clearInGreyOnBlack);
  noteColoursSet(fd_);
}

void TtyScreen::put(uint8_t byte) {
  write(glyphText(byte, glyphs_));
  insideRow_ = true;
}

void TtyScreen::lineEnd() {
  write(lineEndSequence);
  insideRow_ = false;
}

// A run that stops inside a row (a failure message, Esc, a break) ends that
// row on the terminal, so the shell's prompt starts on a row of its own.
void TtyScreen::leave() {
  write(insideRow_ ? resetColoursAndEndTheRow : resetColours);
  insideRow_ = false;
  releaseTerminal();
}

// The room of a whole row is taken at once, so that showing a row, the
// failure message of a run out of memory included, never needs more.
HeadlessScreen::HeadlessScreen(int fd, GlyphSet glyphs) : fd_(fd), glyphs_(glyphs) {
  row_.reserve(static_cast<size_t>(columns()) * longestGlyph + 1);
}

void HeadlessScreen::writeRow() {
  row_ += '\n';
  writeToScreen(fd_, row_.data(), row_.size());
  row_.clear();
}

// A new screen: a row begun on the old one will get no more glyphs.
void HeadlessScreen::clear() {
  if (!row_.empty()) writeRow();
}

void HeadlessScreen::put(uint8_t byte) { row_ += glyphText(byte, glyphs_); }

void HeadlessScreen::lineEnd() { writeRow(); }

void HeadlessScreen::leave() {
  if (!row_.empty()) writeRow();
}

}  // namespace host
