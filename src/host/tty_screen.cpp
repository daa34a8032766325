#include "host/tty_screen.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cp437.h"
#include "host/retry_interrupted.h"
#include "host/terminal_mode.h"
#include "host/write_all.h"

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

// 0x20 to 0x7E are their own glyphs in code page 437, written as themselves
// in either glyph set.
constexpr bool isPrintableAscii(int byte) { return byte >= 0x20 && byte <= 0x7E; }

// The glyphs that are printable ASCII, and 0x00 shown as a blank; every
// other glyph lies outside ASCII.
constexpr std::array<char, 256> makeAsciiGlyphs() {
  std::array<char, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) {
    glyphs[static_cast<size_t>(byte)] = isPrintableAscii(byte) ? static_cast<char>(byte) : '?';
  }
  glyphs[0] = ' ';
  return glyphs;
}

constexpr std::array<char, 256> asciiGlyphs = makeAsciiGlyphs();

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
  if (glyphs == GlyphSet::utf8) return base::cp437Utf8(byte);
  return std::string_view(&asciiGlyphs[byte], 1);
}

ScreenSize terminalSize(int fd) {
  winsize size{};
  ScreenSize result{25, 80};
  if (retryInterrupted([&] { return ioctl(fd, TIOCGWINSZ, &size); }) != 0) return result;
  if (size.ws_row > 0) result.rows = size.ws_row;
  if (size.ws_col > 0) result.columns = size.ws_col;
  return result;
}

TtyScreen::TtyScreen(int fd, ScreenSize size, GlyphSet glyphs, Colours colours)
    : fd_(fd), size_(size), glyphs_(glyphs), colours_(colours) {}

void TtyScreen::gather(std::string_view bytes) {
  while (!bytes.empty()) {
    if (gatheredLength_ == gathered_.size()) flush();
    const size_t count = std::min(bytes.size(), gathered_.size() - gatheredLength_);
    std::memcpy(gathered_.data() + gatheredLength_, bytes.data(), count);
    gatheredLength_ += count;
    bytes.remove_prefix(count);
  }
}

void TtyScreen::flush() {
  if (gatheredLength_ == 0) return;
  writeAll(fd_, gathered_.data(), gatheredLength_);
  gatheredLength_ = 0;
}

void TtyScreen::clear() {
  insideRow_ = false;
  if (colours_ == Colours::terminalOwn) {
    gather(clearInTerminalColours);
    flush();
    return;
  }
  gather(clearInGreyOnBlack);
  flush();
  noteColoursSet(fd_);
}

void TtyScreen::put(uint8_t byte) {
  gather(glyphText(byte, glyphs_));
  insideRow_ = true;
}

void TtyScreen::putBytes(std::string_view bytes) {
  for (const char byte : bytes) gather(glyphText(static_cast<uint8_t>(byte), glyphs_));
  if (!bytes.empty()) insideRow_ = true;
}

void TtyScreen::lineEnd() {
  gather(lineEndSequence);
  insideRow_ = false;
}

// A run that stops inside a row (a failure message, Esc, a break) ends that
// row on the terminal, so the shell's prompt starts on a row of its own.
void TtyScreen::leave() {
  gather(insideRow_ ? resetColoursAndEndTheRow : resetColours);
  flush();
  insideRow_ = false;
  // A terminal left without echo and line editing looks broken to the
  // person at it: say so, and how to mend it. The run's status stays its own.
  // The line is made without taking memory: the run may end for the lack of it.
  if (const int error = releaseTerminal(); error != 0) {
    char message[256];
    const int length = std::snprintf(
        message, sizeof message,
        "cmdbuild: the terminal's mode could not be restored (%s); 'stty sane' restores it\n",
        std::strerror(error));
    if (length > 0) {
      writeAll(STDERR_FILENO, message, std::min(static_cast<size_t>(length), sizeof message - 1));
    }
  }
}

// The room of a whole row is taken at once, so that showing a row, the
// failure message of a run out of memory included, never needs more.
HeadlessScreen::HeadlessScreen(int fd, GlyphSet glyphs) : fd_(fd), glyphs_(glyphs) {
  row_.reserve(static_cast<size_t>(columns()) * longestGlyph + 1);
}

void HeadlessScreen::writeRow() {
  row_ += '\n';
  writeAll(fd_, row_.data(), row_.size());
  row_.clear();
}

// A new screen: a row begun on the old one will get no more glyphs.
void HeadlessScreen::clear() {
  if (!row_.empty()) writeRow();
}

void HeadlessScreen::put(uint8_t byte) { row_ += glyphText(byte, glyphs_); }

// Each run of printable ASCII goes into the row at once; only the bytes
// between the runs are looked up.
void HeadlessScreen::putBytes(std::string_view bytes) {
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  while (next != end) {
    const char* plain = next;
    while (plain != end && isPrintableAscii(static_cast<uint8_t>(*plain))) ++plain;
    row_.append(next, static_cast<size_t>(plain - next));
    if (plain == end) return;
    row_ += glyphText(static_cast<uint8_t>(*plain), glyphs_);
    next = plain + 1;
  }
}

void HeadlessScreen::lineEnd() { writeRow(); }

void HeadlessScreen::leave() {
  if (!row_.empty()) writeRow();
}

}  // namespace host
