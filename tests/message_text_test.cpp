// Bytes from the command line and from file names in the programs' messages.
#include "base/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

TEST(EscapedForMessage, ShowsEveryByteOutsidePrintableAsciiInHex) {
  struct Case {
    // A std::string and not a const char*, so that the case of a lone zero byte keeps its length
    // of 1.
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain name.dat", "plain name.dat"},
      {" ~", " ~"},
      {std::string("\0", 1), "\\x00"},
      {"\x1b[2J", "\\x1b[2J"},
      {"\t\r\n", "\\x09\\x0d\\x0a"},
      {"\x7f", "\\x7f"},
      {"\x80\x9b\x9f", "\\x80\\x9b\\x9f"},  // C1 controls: 0x9B is a CSI
      {"\xa0\xc3\xa9\xff", "\\xa0\\xc3\\xa9\\xff"},
      {"a\\x1b", "a\\\\x1b"},  // a backslash cannot pass for an escape
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(base::escapedForMessage(c.bytes), c.shown) << c.shown;
}

// Holds for empty text too. A byte such as 0x9B fails whether char is signed (negative, so below
// 0x20) or unsigned (above 0x7E); tab and carriage return fail as well.
bool onlyPrintableLines(const std::string& text) {
  for (const char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

TEST(EscapedForMessage, MessagesOfBothProgramsCarryNoControlByte) {
  struct Case {
    const char* program;
    // A hex escape in a literal takes in every hex digit after it, so 0x9B followed by "31m" is
    // written as two adjacent literals that join into one argument.
    std::vector<std::string> arguments;
    // 2 for a command line that is refused, 1 for a file that cannot be opened.
    int status;
    std::string firstLine;
  } cases[] = {
      {CMDBUILD_BINARY, {"\x1b[2Jx"}, 2, "cmdbuild: extra operand '\\x1b[2Jx'"},
      {CMDBUILD_BINARY,
       {"\x9b"
        "31m"},
       2,
       "cmdbuild: extra operand '\\x9b31m'"},
      {CMDDUMP_BINARY, {"--\x1b[31mred"}, 2, "cmddump: unrecognized option '--\\x1b[31mred'"},
      {CMDDUMP_BINARY, {"-\x85"}, 2, "cmddump: invalid option -- '\\x85'"},
      {CMDDUMP_BINARY,
       {"\x9b"
        "2J\x07.dat"},
       1,
       "cmddump: \\x9b2J\\x07.dat: cannot open: No such file or directory"},
      {CMDDUMP_BINARY,
       {"--check", "caf\xc3\xa9\x1b.dat"},
       1,
       "cmddump: caf\\xc3\\xa9\\x1b.dat: cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    // Nothing is put into the directory, so the file names given to cmddump cannot be opened
    // there.
    TempDir dir;
    const ProcessResult run = runHeadless(c.program, c.arguments, dir.path());
    EXPECT_EQ(run.exitStatus, c.status);
    // Only the first line is compared exactly; later ones need only pass the check below. Without
    // a newline, find gives npos and the whole text is compared.
    EXPECT_EQ(run.stderrBytes.substr(0, run.stderrBytes.find('\n')), c.firstLine);
    EXPECT_TRUE(onlyPrintableLines(run.stderrBytes)) << run.stderrBytes;
  }
}

}  // namespace
