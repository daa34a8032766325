// The console model on a small screen, and the screens that show it on a
// terminal or on standard error.
#include "textio/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "host/tty_screen.h"
#include "support/memory_screen.h"
#include "support/test_run.h"

namespace {

using testing_support::MemoryScreen;
using testing_support::TestRun;
using Rows = std::vector<std::string>;

// The text ends at its first zero byte. Tests that print a 0x00 build the ByteString from a view
// with an explicit length instead.
void print(const char* text) { textio::printString(base::ByteString(text)); }

// A 4-row, 10-column screen, cleared.
class ConsoleModel : public ::testing::Test {
 protected:
  // The textio functions take no screen argument, so the run is what connects them to screen_ and
  // must exist before the clear. After it each test starts at row 1, column 1.
  ConsoleModel() : run_(nullptr, &screen_, nullptr) { textio::clearScreen(); }

  // The model's cursor and the screen's must agree at every step.
  void expectCursor(int row, int column) {
    EXPECT_EQ(textio::cursorRow(), row);
    EXPECT_EQ(textio::cursorColumn(), column);
    EXPECT_EQ(screen_.cursorRow(), row);
    EXPECT_EQ(screen_.cursorColumn(), column);
  }

  // Must stand before run_: members are constructed in the order of declaration and destroyed in
  // reverse, so the screen outlives the run that holds its address.
  MemoryScreen screen_{4, 10};
  TestRun run_;
};

struct WrapCase {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  const char* before;  // printed first, from column 1
  const char* text;
  // A row holds what was printed on it and no filling up to the width, but a printed blank at its
  // end is kept.
  Rows rows;
  // Counted from 1, after both texts are printed.
  int cursorRow, cursorColumn;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter. Without it a
// struct like this is shown as raw bytes.
void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class ConsoleWrapRule : public ConsoleModel, public ::testing::WithParamInterface<WrapCase> {};

// A text that fits the rest of the row stays there, and one that would fit a whole row but not the
// rest moves down in one piece. After "abcde" five columns are left, so "123456" goes to row 2 and
// the cursor to column 7. A text longer than a row gains nothing by moving and starts at the
// cursor. Filling the last column moves the cursor on at once: 4 + 6 characters end at row 2,
// column 1.
TEST_P(ConsoleWrapRule, PlacesTheText) {
  const WrapCase& c = GetParam();
  print(c.before);
  print(c.text);
  EXPECT_EQ(screen_.allRows(), c.rows);
  expectCursor(c.cursorRow, c.cursorColumn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleWrapRule,
    ::testing::Values(
        WrapCase{"FitsOnTheRow", "abc", "1234", {"abc1234", "", "", ""}, 1, 8},
        WrapCase{"EndsInTheLastColumn", "abcd", "123456", {"abcd123456", "", "", ""}, 2, 1},
        WrapCase{"WouldPassTheLastColumn", "abcde", "123456", {"abcde", "123456", "", ""}, 2, 7},
        WrapCase{"AWholeRowNotAtColumnOne", "ab", "0123456789", {"ab", "0123456789", "", ""}, 3, 1},
        WrapCase{"AWholeRowAtColumnOne", "", "0123456789", {"0123456789", "", "", ""}, 2, 1},
        WrapCase{"LongerThanARowStartsAtTheCursor",
                 "abc",
                 "0123456789AB",
                 {"abc0123456", "789AB", "", ""},
                 2,
                 6},
        WrapCase{"EmptyTextInTheLastColumn", "123456789", "", {"123456789", "", "", ""}, 1, 10}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// The tenth character has already moved the cursor to row 2, so the line end moves it on to row 3
// and row 2 stays empty.
TEST_F(ConsoleModel, LineEndAfterAFullRowLeavesAnEmptyRow) {
  print("0123456789");
  textio::printLineEnd();
  print("x");
  EXPECT_EQ(screen_.allRows(), (Rows{"0123456789", "", "x", ""}));
  expectCursor(3, 2);
}

// The line end behind r4 has no row to move to, so the rows shift up, r1 is lost and the cursor
// stays on row 4.
TEST_F(ConsoleModel, ScrollsUpAtTheBottom) {
  for (const char* row : {"r1", "r2", "r3", "r4"}) {
    print(row);
    textio::printLineEnd();
  }
  EXPECT_EQ(screen_.allRows(), (Rows{"r2", "r3", "r4", ""}));
  expectCursor(4, 1);
  // A text that fills the last row scrolls once more.
  print("0123456789");
  EXPECT_EQ(screen_.allRows(), (Rows{"r3", "r4", "0123456789", ""}));
  // One scroll came from the fourth line end and one from the text that filled the bottom row.
  EXPECT_EQ(screen_.scrolledRows(), 2);
  expectCursor(4, 1);
}

// The length is given because the last byte is a zero. Six bytes fill six cells and leave the
// cursor in column 7; a carriage return or tab that was obeyed would put it elsewhere.
TEST_F(ConsoleModel, ControlBytesAreCellsNotMovements) {
  textio::printString(base::ByteString(std::string_view("\r\n\t\a\x1b\0", 6)));
  EXPECT_EQ(screen_.row(1), std::string("\r\n\t\a\x1b\0", 6));
  expectCursor(1, 7);
}

// The piece is " 42 ", with a blank in the sign's place and one behind. Its four characters do not
// fit the three columns left after "abcdefg", so it moves down together with its blanks.
TEST_F(ConsoleModel, NumberIsShownAsOnePiece) {
  print("abcdefg");
  textio::printNumber(42);
  EXPECT_EQ(screen_.allRows(), (Rows{"abcdefg", " 42 ", "", ""}));
  expectCursor(2, 5);
}

// The counterpart to the wrap rule: printString would move these six characters to row 2, but here
// the three free columns are filled first and the text is split.
TEST_F(ConsoleModel, UnwrappedTextStartsAtTheCursor) {
  print("abcdefg");
  textio::printUnwrapped("123456");
  EXPECT_EQ(screen_.allRows(), (Rows{"abcdefg123", "456", "", ""}));
  expectCursor(2, 4);
}

// Twelve characters run over into row 2, so the clear has to blank more than one row and bring the
// cursor back from row 2, column 3.
TEST_F(ConsoleModel, ClearBlanksTheScreenAndHomesTheCursor) {
  print("abcdefghijkl");
  textio::clearScreen();
  EXPECT_EQ(screen_.allRows(), (Rows{"", "", "", ""}));
  expectCursor(1, 1);
}

// A screen that keeps each piece the model hands over at once.
class PieceScreen final : public host::Screen {
 public:
  int rows() const override { return 0; }
  int columns() const override { return 10; }
  void clear() override {}
  // A byte passed on its own becomes a piece of its own, so a text handed over byte by byte would
  // show in the comparison.
  void put(uint8_t byte) override { pieces.emplace_back(1, static_cast<char>(byte)); }
  void putBytes(std::string_view bytes) override { pieces.emplace_back(bytes); }
  // The bar stands for a line end. No text printed in the test contains one, so the two cannot be
  // confused.
  void lineEnd() override { pieces.emplace_back("|"); }
  void leave() override {}
  std::vector<std::string> pieces;
};

// The model hands over at once what fits on the cursor's row, and never a
// byte past the last column, so that a screen may keep just one row's room.
TEST(ConsoleModelPieces, EachPieceFitsTheRestOfTheRow) {
  // "abc" leaves 7 columns, so the 24 characters are handed over as 7, 10 and 7. The empty text
  // adds no piece, and "xyz" fills the row exactly, which brings the last line end.
  PieceScreen screen;
  TestRun run(nullptr, &screen, nullptr);
  print("abc");
  textio::printUnwrapped("0123456789ABCDEFGHIJKLMN");
  print("");
  print("xyz");
  EXPECT_EQ(screen.pieces, (Rows{"abc", "0123456", "|", "789ABCDEFG", "|", "HIJKLMN", "xyz", "|"}));
}

// A minus or a blank comes first and a blank last, so seven digits give nine characters with
// either sign.
TEST(NumberText, SevenDigitsEitherSign) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {7, " 7 "}, {-1, "-1 "}, {9999999, " 9999999 "}, {-9999999, "-9999999 "}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(textio::numberText(value).view(), text) << value;
  }
}

// The real screens, writing into a pipe.
class ScreenOutput : public ::testing::Test {
 protected:
  ScreenOutput() {
    if (pipe(fds_) != 0) ADD_FAILURE() << "pipe";
    // Reading must not block: written() reads until the pipe is empty, and a blocking read would
    // then wait forever, since the write end stays open in this same process.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~ScreenOutput() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Takes everything out of the pipe, so a call returns what was written since the call before,
  // and a call whose result is ignored just discards it. Nobody reads while a screen writes, so
  // the output between two calls must fit the pipe's buffer.
  std::string written() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fds_[0], buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(count));
    return bytes;
  }
  int writeEnd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(ScreenOutput, TerminalWritesGlyphsAndItsOwnSequences) {
  host::TtyScreen screen(writeEnd(), {25, 80}, host::GlyphSet::utf8, host::Colours::greyOnBlack);
  screen.clear();
  // A clear goes out without a flush, unlike the glyphs below. The colours come before the erase
  // because many terminals fill erased cells with the current background.
  EXPECT_EQ(written(), "\x1b[0;37;40m\x1b[2J\x1b[H");
  for (uint8_t byte :
       {uint8_t{'A'}, uint8_t{0x1B}, uint8_t{0x01}, uint8_t{0x00}, uint8_t{0x82}, uint8_t{0xFF}}) {
    screen.put(byte);
  }
  EXPECT_EQ(written(), "") << "glyphs wait for the end of the operation";
  screen.flush();
  // The escape byte arrives as an arrow and not as the start of a sequence, 0x00 as a blank and
  // 0xFF as a no-break space.
  EXPECT_EQ(written(), "A\u2190\u263A \u00E9\u00A0");
  screen.lineEnd();
  screen.flush();
  EXPECT_EQ(written(), "\r\n");
  screen.leave();
  // Only the reset, as the line end before it left no row begun.
  EXPECT_EQ(written(), "\x1b[0m");
}

// The terminal screen under the console model, writing into a socket that
// keeps each write a message of its own: every operation of the model is
// one write, its glyphs and the CR LF of a wrap or a scroll included.
TEST(TerminalWrites, EachOperationOfTheModelIsOneWrite) {
  int fds[2];
  // Without SOCK_NONBLOCK the lambda below would wait for a further message instead of stopping
  // when there is none.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
  const auto writes = [&fds] {
    Rows messages;
    // One byte more than the screen gathers. A longer write would be cut to the buffer's size on
    // receipt, and the extra byte lets it still be told from one of exactly the permitted length.
    char buffer[host::TtyScreen::gatheredCapacity + 1];
    ssize_t count;
    while ((count = recv(fds[0], buffer, sizeof buffer, 0)) > 0)
      messages.emplace_back(buffer, static_cast<size_t>(count));
    return messages;
  };
  {
    // Three rows of ten columns are few enough for these short texts to wrap and to scroll. The
    // block ends the run and its screen before the next pair is made on the same socket.
    host::TtyScreen screen(fds[1], {3, 10}, host::GlyphSet::utf8, host::Colours::terminalOwn);
    TestRun run(nullptr, &screen, nullptr);
    textio::clearScreen();
    EXPECT_EQ(writes(), Rows{"\x1b[2J\x1b[H"});
    print("0123456789");
    EXPECT_EQ(writes(), Rows{"0123456789\r\n"}) << "a whole row and the wrap behind it";
    textio::printNumber(-42);
    EXPECT_EQ(writes(), Rows{"-42 "});
    print("abcdefg");
    // "-42 " used four columns, so the seven characters do not fit the remaining six and the line
    // break comes first, in the same write.
    EXPECT_EQ(writes(), Rows{"\r\nabcdefg"}) << "the move to the next row and the text";
    // The literal is in two parts because a hex escape takes every hex digit that follows, so
    // "\x03" would swallow the digits and letters behind it. The 16 bytes start in column 8 of the
    // last row and are split into 3, 10 and 3.
    textio::printString(
        base::ByteString(std::string_view("\x01\x02\x03"
                                          "3456789abcdef",
                                          16)));
    EXPECT_EQ(writes(), Rows{"\u263A\u263B\u2665"
                             "\r\n"
                             "3456789abc"
                             "\r\n"
                             "def"})
        << "a text longer than a row, across a scroll";
    textio::printLineEnd();
    EXPECT_EQ(writes(), Rows{"\r\n"});
    // The 21 characters begin in column 1 and are split into 10, 10 and 1, blanks included.
    textio::printUnwrapped("Error 9 at pgm-ctr: 1");
    EXPECT_EQ(writes(), Rows{"Error 9 at"
                             "\r\n"
                             " pgm-ctr: "
                             "\r\n"
                             "1"});
    screen.leave();
    // The "1" left a row begun, so a line end follows the reset.
    EXPECT_EQ(writes(), Rows{"\x1b[0m\r\n"});
  }
  {
    // A text of more bytes than are gathered goes out in full, in a write
    // each time they fill.
    host::TtyScreen screen(fds[1], {25, 80}, host::GlyphSet::utf8, host::Colours::terminalOwn);
    TestRun run(nullptr, &screen, nullptr);
    print(std::string(9000, 'x').c_str());
    std::string expected;
    // 9000 characters are 112 full rows of 80 and 40 more. With a CR LF behind each full row that
    // makes 9224 bytes, more than one write gathers.
    for (int row = 0; row < 112; ++row) expected += std::string(80, 'x') + "\r\n";
    expected += std::string(40, 'x');
    const Rows shown = writes();
    // An assertion that stops the test, because both elements are accessed below.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].size(), host::TtyScreen::gatheredCapacity);
    EXPECT_EQ(shown[0] + shown[1], expected);
  }
  close(fds[0]);
  close(fds[1]);
}

TEST_F(ScreenOutput, TerminalEndsARowLeftUnfinishedAfterTheReset) {
  host::TtyScreen screen(writeEnd(), {25, 80}, host::GlyphSet::utf8, host::Colours::greyOnBlack);
  screen.clear();
  screen.put('E');
  screen.flush();
  // Discards the clear and the glyph, so that the next comparison sees just what leave writes.
  written();
  screen.leave();
  EXPECT_EQ(written(), "\x1b[0m\r\n");
  // The same screen is used again after leave. The clear takes away the begun row, so this time no
  // line end is due.
  screen.clear();
  written();
  screen.leave();
  EXPECT_EQ(written(), "\x1b[0m") << "a cleared screen has no row begun";
}

// The clear sets no colours here, yet leave sends the reset all the same.
TEST_F(ScreenOutput, TerminalInItsOwnColoursOnlyErasesAndGoesHome) {
  host::TtyScreen screen(writeEnd(), {25, 80}, host::GlyphSet::utf8, host::Colours::terminalOwn);
  screen.clear();
  EXPECT_EQ(written(), "\x1b[2J\x1b[H");
  screen.leave();
  EXPECT_EQ(written(), "\x1b[0m");
}

TEST_F(ScreenOutput, TerminalWithoutUtf8ShowsOnlyPrintableAscii) {
  host::TtyScreen screen(writeEnd(), {25, 80}, host::GlyphSet::ascii, host::Colours::greyOnBlack);
  for (uint8_t byte : {uint8_t{'A'}, uint8_t{'~'}, uint8_t{0x1B}, uint8_t{0x00}, uint8_t{0x7F},
                       uint8_t{0x82}, uint8_t{0xFF}}) {
    screen.put(byte);
  }
  screen.flush();
  // A byte without a printable ASCII form becomes one '?', 0x7F included, and 0x00 becomes a
  // blank. One character per byte keeps the columns where the model counts them.
  EXPECT_EQ(written(), "A~? ???");
}

// A clear writes nothing on this screen, and a row ends in a bare LF where the terminal screen
// sends CR LF.
TEST_F(ScreenOutput, HeadlessWritesEachRowWhenItIsComplete) {
  host::HeadlessScreen screen(writeEnd(), host::GlyphSet::utf8);
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(screen.rows(), 0);
  screen.clear();
  screen.put('a');
  screen.put(0x01);
  EXPECT_EQ(written(), "") << "the row is not complete";
  screen.lineEnd();
  EXPECT_EQ(written(), "a\u263A\n");
  screen.lineEnd();
  EXPECT_EQ(written(), "\n");
  screen.put('c');
  screen.leave();
  EXPECT_EQ(written(), "c\n") << "the unfinished row, at the end of the run";
  // The row was written by the first leave, so a second one has nothing left to end.
  screen.leave();
  EXPECT_EQ(written(), "");
}

// Bytes shown at once are the same glyphs as the bytes one by one, in
// either glyph set: printable ASCII copied in runs, every other byte (0x00's
// blank, the control glyphs, 0x7F and above) looked up.
TEST_F(ScreenOutput, HeadlessShowsBytesAtOnceAsOneByOne) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  all += "plain text, ending in a control:\x1f";
  for (const host::GlyphSet glyphs : {host::GlyphSet::utf8, host::GlyphSet::ascii}) {
    // The 256 byte values and the 33 bytes of text give four rows of 64 and a last one of 33. None
    // reaches the screen's 80 columns.
    for (size_t start = 0; start < all.size(); start += 64) {
      const std::string_view row = std::string_view(all).substr(start, 64);
      SCOPED_TRACE(start);
      host::HeadlessScreen single(writeEnd(), glyphs);
      for (const char byte : row) single.put(static_cast<uint8_t>(byte));
      single.lineEnd();
      const std::string expected = written();
      host::HeadlessScreen many(writeEnd(), glyphs);
      // Cutting at 7 with an empty piece between shows that pieces of one row join without a gap.
      // The last row must keep at least 7 bytes, since substr throws when it starts beyond the
      // end.
      many.putBytes(row.substr(0, 7));
      many.putBytes({});
      many.putBytes(row.substr(7));
      many.lineEnd();
      EXPECT_EQ(written(), expected);
    }
  }
}

// Decodes one UTF-8 sequence; nullopt when it is not exactly one.
std::optional<char32_t> singleCodePoint(std::string_view bytes) {
  // Reads the first byte before any length check, so the text must not be empty. The caller
  // asserts that first.
  const auto lead = static_cast<uint8_t>(bytes[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (bytes.size() != length) return std::nullopt;
  // The shift leaves the lead byte's data bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For E2 98 BA the lead gives 2, the next byte makes it 0x98 and the last 0x263A.
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i)
    point = (point << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return point;
}

TEST(Glyphs, NoByteIsEverWrittenAsAControl) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<uint8_t>(value);
    const std::string_view utf8 = host::glyphText(byte, host::GlyphSet::utf8);
    ASSERT_FALSE(utf8.empty());
    const std::optional<char32_t> point = singleCodePoint(utf8);
    ASSERT_TRUE(point.has_value()) << value;
    EXPECT_EQ(*point, base::cp437CodePoint(byte)) << value;
    // Besides the controls below 0x20 and 0x7F, the range 0x80 to 0x9F is excluded, as Unicode has
    // further controls there. The no-break space at 0xA0 lies just above it.
    EXPECT_TRUE(*point >= 0x20 && *point != 0x7F && !(*point >= 0x80 && *point < 0xA0)) << value;
    const std::string_view ascii = host::glyphText(byte, host::GlyphSet::ascii);
    // Exactly one character, so a byte takes one column in this set as well.
    ASSERT_EQ(ascii.size(), 1u);
    EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F) << value;
  }
}

// Keeps the test's changes to the environment from reaching other tests in the same process. The
// destructor restores by index, so both lists of names must stay in the same order.
class LocaleEnvironment : public ::testing::Test {
 protected:
  LocaleEnvironment() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer. An empty optional
      // records that the variable was not set, which differs from being set to an empty text.
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~LocaleEnvironment() override {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (size_t i = 0; i < 3; ++i) {
      saved_[i] ? setenv(names[i], saved_[i]->c_str(), 1) : unsetenv(names[i]);
    }
  }
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, Utf8OnlyWhenTheLocaleSaysSo) {
  // With a null pointer setlocale only reports the current locale. The name is copied, as later
  // calls may overwrite the returned text.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  const std::vector<std::pair<const char*, host::GlyphSet>> cases = {
      {"C.UTF-8", host::GlyphSet::utf8},
      {"C", host::GlyphSet::ascii},
      {"POSIX", host::GlyphSet::ascii},
      // Not installed: the character set in the name decides.
      {"xx_YY.utf8", host::GlyphSet::utf8},
      {"xx_YY.UTF-8@euro", host::GlyphSet::utf8},
      {"xx_YY.ISO-8859-1", host::GlyphSet::ascii},
  };
  // LC_ALL outranks these two. They are removed so that the LANG case at the end is not decided by
  // an LC_CTYPE from outside.
  unsetenv("LC_CTYPE");
  unsetenv("LANG");
  for (const auto& [locale, glyphs] : cases) {
    setenv("LC_ALL", locale, 1);
    EXPECT_EQ(host::localeGlyphSet(), glyphs) << locale;
  }
  // LC_ALL would hide LANG as long as it is set.
  unsetenv("LC_ALL");
  setenv("LANG", "C.UTF-8", 1);
  EXPECT_EQ(host::localeGlyphSet(), host::GlyphSet::utf8) << "LANG when nothing else is set";
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before) << "the process's locale is kept";
}

// A zero in the reported size means unknown, and each dimension falls back by itself: 0 rows and
// 132 columns give 25 and 132.
TEST(TerminalSize, FromTheTerminalOrTheDefault) {
  const std::vector<std::pair<winsize, host::ScreenSize>> cases = {
      {{30, 100, 0, 0}, {30, 100}}, {{0, 0, 0, 0}, {25, 80}}, {{0, 132, 0, 0}, {25, 132}}};
  for (const auto& [size, expected] : cases) {
    int master, slave;
    // openpty takes a pointer to a size that is not const, so it gets a copy of the case's value.
    winsize asked = size;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &asked), 0);
    const host::ScreenSize got = host::terminalSize(slave);
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_EQ(got.columns, expected.columns);
    close(master);
    close(slave);
  }
  // A descriptor that is not open reports no size at all, and both defaults apply.
  const host::ScreenSize none = host::terminalSize(-1);
  EXPECT_EQ(none.rows, 25);
  EXPECT_EQ(none.columns, 80);
}

}  // namespace
