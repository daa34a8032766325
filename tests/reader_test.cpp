// The field and line reader: the byte rules of readField, readLine and atEnd
// on small files, the long-field limit, the request pattern and the codes.
#include "textio/reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/code_case.h"
#include "support/fault_file_system.h"
#include "textio/file_table.h"
#include "textio/writer.h"

namespace {

using base::ByteString;
using testing_support::caseName;
using testing_support::CodeCase;
using testing_support::expectCode;
using testing_support::failureCode;
using testing_support::FileSandbox;
using testing_support::FsCall;
using testing_support::noPreparation;
using testing_support::writeFile;

// The single-file tests read through this number. Tests that need two files open at once use 1 and
// 2 directly.
constexpr int in = 1;

enum class Op { field, line, atEnd, notAtEnd };

struct Step {
  Op op;
  std::string text;  // the field or line it gives
  int failure = 0;   // or the code it fails with
};

Step field(std::string text) { return {Op::field, std::move(text)}; }
Step line(std::string text) { return {Op::line, std::move(text)}; }
// A failing step leaves its text empty, because runStep compares text only when the expected code
// is 0.
Step fieldFails(int code) { return {Op::field, {}, code}; }
Step lineFails(int code) { return {Op::line, {}, code}; }
Step atEnd() { return {Op::atEnd, {}}; }
Step notAtEnd() { return {Op::notAtEnd, {}}; }

// Performs one step on the file open under `in` and checks its outcome. Steps share the reader's
// position, so each continues where the one before it stopped, and a wrong early step usually
// makes the later ones fail too.
void runStep(const Step& step) {
  switch (step.op) {
    case Op::atEnd:
      EXPECT_TRUE(textio::atEnd(in));
      return;
    case Op::notAtEnd:
      EXPECT_FALSE(textio::atEnd(in));
      return;
    case Op::field:
    case Op::line:
      break;
  }
  ByteString got;
  // failureCode turns a raised failure into its number and gives 0 when nothing is raised, so one
  // comparison covers both a step that should succeed and one that should fail.
  const int code = failureCode(
      [&] { got = step.op == Op::field ? textio::readField(in) : textio::readLine(in); });
  EXPECT_EQ(code, step.failure);
  if (step.failure == 0) {
    EXPECT_EQ(std::string(got.view()), step.text);
  }
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReaderCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const ReaderCase& testCase, std::ostream* os) { *os << testCase.name; }

// With blocks of 128 bytes, a CR behind these 127 bytes has offset 127, the last of the first
// block, and its LF has offset 128, the first of the next. It must be defined before readerCases,
// whose initializers use it.
const std::string block127(127, 'a');

// Each case is a small file and the steps read from it in order. Code 62 is a read past the end,
// and a Ctrl-Z ends the text except inside quotes. Spaces before a field are skipped without
// making one, so "A,   " is not at its end after A, yet the next field fails; a TAB or LF there
// gives an empty field instead. Literals are split behind \x1A where a letter from A to F follows,
// since a hex escape would take that letter as a further digit.
const ReaderCase readerCases[] = {
    {"EmptyFile", "", {atEnd(), fieldFails(62), lineFails(62), atEnd()}},
    {"LastLineEndsInCrLf", "A,B\r\n", {notAtEnd(), field("A"), field("B"), atEnd()}},
    {"LastLineWithoutLineEndByField", "A,B", {field("A"), field("B"), atEnd(), fieldFails(62)}},
    {"LastLineWithoutLineEndByLine",
     "one\r\ntwo",
     {line("one"), line("two"), atEnd(), lineFails(62)}},
    {"MixFieldThenLineAfterComma",
     "A, B,C\r\nnext\r\nX,Y\r\n",
     {field("A"), line(" B,C"), line("next"), field("X"), line("Y"), atEnd()}},
    {"MixLineAfterFieldEndedAtCr", "A\r\nB,C\r\n", {field("A"), line("B,C"), atEnd()}},
    {"CrLastInBlockLfInNextByLine", block127 + "\r\nB\r\n", {line(block127), line("B"), atEnd()}},
    {"CrLastInBlockLfInNextByField",
     block127 + "\r\nB\r\n",
     {field(block127), field("B"), atEnd()}},
    {"CrCrLfByField", "A\r\r\nB\r\n", {field("A"), field(""), field("B"), atEnd()}},
    {"CrCrLfByLine", "A\r\r\nB\r\n", {line("A"), line(""), line("B"), atEnd()}},
    {"LfOnlyLinesAreOneLine", "one\ntwo\nthree", {line("one\ntwo\nthree"), atEnd()}},
    {"LfOnlyLinesJoinOneField", "one\ntwo\nthree,x", {field("onetwothree"), field("x"), atEnd()}},
    {"EmptyLine", "\r\nX\r\n", {line(""), line("X"), atEnd()}},
    {"EmptyLineIsOneEmptyField", "\r\nX\r\n", {field(""), field("X"), atEnd()}},
    {"SpacesOnlyLineIsOneEmptyField", "   \r\nX\r\n", {field(""), field("X"), atEnd()}},
    {"SpacesOnlyLineIsALine", "   \r\n", {line("   "), atEnd()}},
    {"TrailingCommaGivesEmptyField", "A,\r\n", {field("A"), field(""), atEnd()}},
    {"SpacesBeforeCommaBelongToField", "A ,  B\r\n", {field("A "), field("B"), atEnd()}},
    {"TabBeforeQuoteMakesQuoteOrdinary", "\t\"AB\",C\r\n", {field("\"AB\""), field("C"), atEnd()}},
    {"TabInsideUnquotedFieldDropped", "A\tB,C\r\n", {field("AB"), field("C")}},
    {"QuotedFieldSpansLines", "\"A,B\r\nC\"\r\nD\r\n", {field("A,B\r\nC"), field("D"), atEnd()}},
    {"QuotedFieldAfterSpaces", "  \"A B\" ,C\r\n", {field("A B"), field("C"), atEnd()}},
    {"QuotedFieldKeepsCtrlZ",
     "\"A\x1A"
     "B\",C",
     {field("A\x1A"
            "B"),
      field("C"), atEnd()}},
    {"UnclosedQuoteRunsToTheEnd", "\"AB\r\nC,D", {field("AB\r\nC,D"), atEnd(), fieldFails(62)}},
    {"TextBehindClosingQuoteIsNextField", "\"AB\"CD\r\n", {field("AB"), field("CD"), atEnd()}},
    {"TwoQuotesCloseAndOpen", "\"A\"\"B\"\r\n", {field("A"), field("B"), atEnd()}},
    {"QuotedThenBlanksThenComma", "\"A\" \t\n ,B\r\n", {field("A"), field("B"), atEnd()}},
    {"QuotedThenBlanksThenCrLf", "\"A\"  \r\nB\r\n", {field("A"), field("B"), atEnd()}},
    {"QuotedThenOtherByteStaysUnread", "\"A\" ;x\r\n", {field("A"), field(";x"), atEnd()}},
    {"SpacesThenEndFails", "A,   ", {field("A"), notAtEnd(), fieldFails(62)}},
    {"TabThenEndIsEmptyField", "A,\t", {field("A"), field(""), atEnd()}},
    {"LfThenEndIsEmptyField", "A,\n", {field("A"), field(""), atEnd()}},
    {"CtrlZInsideLine",
     "AB\x1A"
     "CD\r\n",
     {line("AB"), atEnd(), lineFails(62), fieldFails(62)}},
    {"CtrlZEndsUnquotedField",
     "AB\x1A"
     "CD",
     {field("AB"), atEnd(), fieldFails(62)}},
    {"CtrlZAfterLastLineEnd",
     "A\r\n\x1A"
     "B\r\n",
     {line("A"), atEnd(), lineFails(62)}},
    {"CtrlZAfterSpacesFailsField", "A,  \x1A", {field("A"), fieldFails(62)}},
    {"CtrlZStaysUnreadAfterFailure", "\x1A", {atEnd(), lineFails(62), lineFails(62), atEnd()}},
};

class ReaderRules : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderRules, GivesTheFieldsAndLines) {
  const ReaderCase& testCase = GetParam();
  FileSandbox sandbox;
  writeFile("IN.TXT", testCase.bytes);
  textio::openInput("IN.TXT", in);
  for (size_t i = 0; i < testCase.steps.size(); ++i) {
    // Steps are numbered from 1 here, so "step 1" in a failure message is the first entry of the
    // case's list.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    runStep(testCase.steps[i]);
  }
  textio::closeFile(in);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new case's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Reader, ReaderRules, ::testing::ValuesIn(readerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that a field keeps, in a pattern that shows a lost or doubled piece.
std::string fieldText(size_t length) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijk";
  std::string text;
  // The 47 letters include no comma, quote, blank or line end, so a field keeps them all. Stepping
  // by 7 visits each letter once in 47 bytes, and i / 256 shifts the pattern so that it does not
  // simply repeat every 47. Index 0 gives 'A', 1 gives 'H', and 256 gives (1792 + 1) % 47 = 7, 'H'
  // again. A lost block of 128 bytes moves the pattern by 3 or 4 letters, so the comparison shows
  // it.
  for (size_t i = 0; i < length; ++i) text.push_back(letters[(i * 7 + i / 256) % 47]);
  return text;
}

// A line also keeps commas, quotes, TABs and LFs.
std::string lineText(size_t length) {
  std::string text = fieldText(length);
  // The step of 37 is 2 modulo 5, so five steps use all five bytes: index 5 gets a comma, 42 a
  // TAB, 79 a space, 116 a quote and 153 an LF. CR is left out because it would end the line.
  for (size_t i = 5; i < length; i += 37) text[i] = ",\"\t\n "[i % 5];
  return text;
}

// A field or line length without its CR LF, and the code reading it must give, 0 for success.
struct LengthCase {
  size_t length;
  int failure;
};

void PrintTo(const LengthCase& testCase, std::ostream* os) { *os << testCase.length << " bytes"; }

class LongFieldsAndLines : public ::testing::TestWithParam<LengthCase> {};

// Reads the same length as a field and as a line, from two files open together, so the two ways of
// reading must agree on the limit: 32750 bytes come back whole and 32751 fail with 15.
TEST_P(LongFieldsAndLines, ComeBackWholeUpToTheStringLimit) {
  const auto [length, failure] = GetParam();
  FileSandbox sandbox;
  writeFile("FIELD.TXT", fieldText(length) + "\r\nNEXT\r\n");
  writeFile("LINE.TXT", lineText(length) + "\r\nNEXT\r\n");
  textio::openInput("FIELD.TXT", 1);
  textio::openInput("LINE.TXT", 2);
  ByteString gotField, gotLine;
  EXPECT_EQ(failureCode([&] { gotField = textio::readField(1); }), failure);
  EXPECT_EQ(failureCode([&] { gotLine = textio::readLine(2); }), failure);
  // After a failure there is no text to compare, and the test makes no demand on where the next
  // read would begin.
  if (failure != 0) return;
  EXPECT_EQ(std::string(gotField.view()), fieldText(length));
  EXPECT_EQ(std::string(gotLine.view()), lineText(length));
  // Reading NEXT shows that the long piece's CR LF was consumed and nothing behind it was lost.
  EXPECT_EQ(textio::readField(1).view(), "NEXT");
  EXPECT_EQ(textio::readLine(2).view(), "NEXT");
}

INSTANTIATE_TEST_SUITE_P(Reader, LongFieldsAndLines,
                         ::testing::Values(LengthCase{256, 0}, LengthCase{257, 0},
                                           LengthCase{600, 0}, LengthCase{32750, 0},
                                           LengthCase{32751, 15}),
                         [](const auto& info) { return std::to_string(info.param.length); });

// Gives the offsets of all reads since the sandbox was made, in order, so each expected list below
// repeats the earlier ones. Every request must ask for a full 128 bytes, even where fewer are left
// in the file.
std::vector<uint64_t> readOffsets(const testing_support::FaultFileSystem& files) {
  std::vector<uint64_t> offsets;
  for (const auto& request : files.requestsOf(FsCall::readAt)) {
    EXPECT_EQ(request.count, 128u);
    offsets.push_back(request.offset);
  }
  return offsets;
}

TEST(ReaderRequests, OneReadPerBlockAtTheFirstUnreadByte) {
  FileSandbox sandbox;
  writeFile("IN.TXT", std::string(298, 'x') + "\r\n");
  textio::openInput("IN.TXT", in);
  // Opening already reads the first block, before any field or line is asked for.
  EXPECT_EQ(readOffsets(sandbox.files), (std::vector<uint64_t>{0}));
  EXPECT_EQ(textio::readLine(in).view(), std::string(298, 'x'));
  EXPECT_EQ(readOffsets(sandbox.files), (std::vector<uint64_t>{0, 128, 256}));
  EXPECT_TRUE(textio::atEnd(in));
  // The file is 300 bytes long, so the read at 256 brought only 44. The end test therefore asks at
  // 300, the first unread byte, and not at 384, the next multiple of 128.
  EXPECT_EQ(readOffsets(sandbox.files), (std::vector<uint64_t>{0, 128, 256, 300}));
}

TEST(ReaderRequests, LineFeedInTheNextBlockIsLookedAtBeforeTheReadReturns) {
  FileSandbox sandbox;
  writeFile("IN.TXT", block127 + "\r\nB");
  textio::openInput("IN.TXT", in);
  textio::readLine(in);
  // The CR at offset 127 ends the line, but the read at 128 must happen within this readLine, to
  // find and drop the LF.
  EXPECT_EQ(readOffsets(sandbox.files), (std::vector<uint64_t>{0, 128}));
  EXPECT_EQ(textio::readLine(in).view(), "B");
}

TEST(ReaderRequests, NothingBehindCtrlZIsRead) {
  FileSandbox sandbox;
  // The Ctrl-Z has offset 127, the last byte of the first block. The line, the end test and the
  // failing field must all be settled from that block, without a read at 128.
  writeFile("IN.TXT", std::string(127, 'x') + "\x1A" + std::string(500, 'y'));
  textio::openInput("IN.TXT", in);
  EXPECT_EQ(textio::readLine(in).view(), std::string(127, 'x'));
  EXPECT_TRUE(textio::atEnd(in));
  EXPECT_EQ(failureCode([] { textio::readField(in); }), 62);
  EXPECT_EQ(readOffsets(sandbox.files), (std::vector<uint64_t>{0}));
}

// The unused parameter gives this the same form as the other preparations in failureCases, which
// need the file system to arrange a fault.
void openOutputOn1(testing_support::FaultFileSystem&) { textio::openOutput("OUT.TXT", in); }
void openInputOn1(testing_support::FaultFileSystem&) { textio::openInput("IN.TXT", in); }

// Each case is a name, a preparation, the call under test and its code. A refused request gets its
// code from the system error: EACCES gives 75, EIO 57 and ENXIO 68. The name with a NUL byte is
// passed with its length, 8, because a plain C string would end at the NUL and name IN.TXT.
const CodeCase failureCases[] = {
    {"ReadFieldNotOpen", noPreparation, [] { textio::readField(in); }, 52},
    {"ReadLineNotOpen", noPreparation, [] { textio::readLine(in); }, 52},
    {"AtEndNotOpen", noPreparation, [] { textio::atEnd(in); }, 52},
    {"ReadFieldNumberOutOfTable", noPreparation, [] { textio::readField(99); }, 52},
    {"ReadFieldOnOutput", openOutputOn1, [] { textio::readField(in); }, 54},
    {"ReadLineOnOutput", openOutputOn1, [] { textio::readLine(in); }, 54},
    {"AtEndOnOutput", openOutputOn1, [] { textio::atEnd(in); }, 54},
    {"OpenInputOnInput", openInputOn1, [] { textio::openInput("IN.TXT", in); }, 55},
    {"OpenInputOnOutput", openOutputOn1, [] { textio::openInput("IN.TXT", in); }, 55},
    {"OpenInputEmptyPath", noPreparation, [] { textio::openInput("", in); }, 64},
    {"OpenInputStar", noPreparation, [] { textio::openInput("I*.TXT", in); }, 64},
    {"OpenInputQuestionMark", noPreparation, [] { textio::openInput("I?.TXT", in); }, 64},
    {"OpenInputNulByte", noPreparation,
     [] { textio::openInput(ByteString(std::string_view("IN.TXT\0X", 8)), in); }, 64},
    {"OpenInputMissingFile", noPreparation, [] { textio::openInput("NONE.TXT", in); }, 53},
    {"OpenInputMissingDirectory", noPreparation, [] { textio::openInput("NODIR\\IN.TXT", in); },
     76},
    {"OpenInputRefused",
     [](testing_support::FaultFileSystem& files) { files.failNth(FsCall::openRead, 1, EACCES); },
     [] { textio::openInput("IN.TXT", in); }, 75},
    {"FirstBlockRefused",
     [](testing_support::FaultFileSystem& files) { files.failNth(FsCall::readAt, 1, EIO); },
     [] { textio::openInput("IN.TXT", in); }, 57},
    {"RefillRefused",
     [](testing_support::FaultFileSystem& files) {
       // The file is opened before the fault is set, because opening reads the first block and
       // would otherwise fail itself, as in FirstBlockRefused.
       openInputOn1(files);
       files.failNth(FsCall::readAt, 1, EIO);
     },
     [] { textio::readLine(in); }, 57},
    {"EndTestRefused",
     [](testing_support::FaultFileSystem& files) {
       openInputOn1(files);
       textio::readLine(in);
       // Set only after the line has been read, so that the refused read is the one atEnd makes to
       // learn whether anything follows.
       files.failNth(FsCall::readAt, 1, ENXIO);
     },
     [] { textio::atEnd(in); }, 68},
};

class ReaderFailures : public ::testing::TestWithParam<CodeCase> {};

// 300 bytes without a CR span three blocks, so a line still needs further reads after the open.
TEST_P(ReaderFailures, RaiseTheirCode) { expectCode(GetParam(), std::string(300, 'x')); }

INSTANTIATE_TEST_SUITE_P(Reader, ReaderFailures, ::testing::ValuesIn(failureCases), caseName);

TEST(ReaderOpen, AFailedFirstReadLeavesTheNumberFreeAndTheHandleClosed) {
  FileSandbox sandbox;
  writeFile("IN.TXT", "A\r\n");
  sandbox.files.failNth(FsCall::readAt, 1, EIO);
  EXPECT_EQ(failureCode([] { textio::openInput("IN.TXT", in); }), 57);
  const auto opened = sandbox.files.requestsOf(FsCall::openRead);
  const auto closed = sandbox.files.requestsOf(FsCall::close);
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  // The handle closed must be the very one that the open returned, so a failed first read leaks
  // nothing.
  EXPECT_EQ(closed[0].file, opened[0].result);
  // The fault was for one read only, so this open succeeds. Had the failed one kept the number, it
  // would give 55.
  textio::openInput("IN.TXT", in);
  EXPECT_EQ(textio::readLine(in).view(), "A");
}

TEST(ReaderClose, ClosingANumberNotOpenDoesNothing) {
  FileSandbox sandbox;
  for (int number : {1, 2, 15, 0, 16, -1}) textio::closeFile(number);
  // No request of any kind may reach the file system, whichever of these numbers is closed.
  EXPECT_TRUE(sandbox.files.requests().empty());
}

TEST(ReaderClose, ClosingFreesTheNumberAndReleasesTheHandle) {
  FileSandbox sandbox;
  writeFile("IN.TXT", "A\r\n");
  textio::openInput("IN.TXT", in);
  textio::closeFile(in);
  EXPECT_EQ(sandbox.files.requestsOf(FsCall::close).size(), 1u);
  // A file open for input must keep its length, so closing it may not truncate.
  EXPECT_TRUE(sandbox.files.requestsOf(FsCall::truncate).empty());
  EXPECT_EQ(failureCode([] { textio::readLine(in); }), 52);
  textio::openInput("IN.TXT", in);
  // The reopened file is read from its start, with nothing kept from the first opening.
  EXPECT_EQ(textio::readLine(in).view(), "A");
}

TEST(ReaderClose, AFailedCloseRaisesNothing) {
  FileSandbox sandbox;
  writeFile("IN.TXT", "A\r\n");
  textio::openInput("IN.TXT", in);
  sandbox.files.failEvery(FsCall::close, EIO);
  EXPECT_EQ(failureCode([] { textio::closeFile(in); }), 0);
  // Code 52 shows that the number was freed although the file system refused the close.
  EXPECT_EQ(failureCode([] { textio::readLine(in); }), 52);
}

}  // namespace
