// The file writer: the bytes and the requests of each write form, emptying
// and cutting, short writes, the codes from their real causes where Linux
// gives them and from the fault-injecting file system otherwise.
#include "textio/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/system_failure.h"
#include "support/code_case.h"
#include "support/fault_file_system.h"
#include "textio/file_table.h"
#include "textio/reader.h"

namespace {

using base::ByteString;
using testing_support::caseName;
using testing_support::CodeCase;
using testing_support::expectCode;
using testing_support::failureCode;
using testing_support::FileSandbox;
using testing_support::FsCall;
using testing_support::noPreparation;
using testing_support::readFile;
using testing_support::writeFile;

// Used both for input and for output: inputOn2 and outputOn2 open this same number, so a case can
// put the wrong direction under a write.
constexpr int out = 2;

// One entry for each recorded write request, in order, so comparing with {2} shows that two bytes
// went out together and not as two requests of one.
std::vector<size_t> writeSizes(const testing_support::FaultFileSystem& files) {
  std::vector<size_t> sizes;
  for (const auto& request : files.requestsOf(FsCall::write)) sizes.push_back(request.count);
  return sizes;
}

// A file that cannot be examined gives -1, so a missing file is not taken for an empty one.
off_t fileLength(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Runs body in a forked child and gives its exit status, or -1 when it has
// not ended within the time (the child is then killed). Keeps limits and
// blocking opens out of the test process.
int statusOfChild(const std::function<int()>& body,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const pid_t child = ::fork();
  // _exit ends the child without unwinding, so the destructors of the test's objects and the exit
  // handlers do not run a second time there. Only the low 8 bits of the result reach the parent:
  // body must give 0 to 255. A gtest failure noted in the child is lost to the parent, so the
  // result has to carry the verdict.
  if (child == 0) ::_exit(body());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs, so the loop can watch the deadline,
  // which a blocking wait could not.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal gives -2. Exit statuses are 0 to 255, so neither this nor the -1 of
  // a timeout can be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

struct WordCase {
  int16_t value;
  // The values with a zero byte are built with an explicit length, since a plain literal would end
  // at the first zero: "\x01\x00" would become one byte.
  std::string bytes;
};

class WriteWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(WriteWord, WritesLowByteFirstInOneRequest) {
  FileSandbox sandbox;
  textio::openOutput("OUT.DAT", out);
  textio::writeWord(out, GetParam().value);
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), GetParam().bytes);
  EXPECT_EQ(writeSizes(sandbox.files), (std::vector<size_t>{2}));
}

// Negative values are written in two's complement: -32768 is 0x8000 and gives 00 80, while 256 is
// 0x0100 and gives 00 01. The two limits of int16_t and the values with one zero byte would show
// swapped or sign-damaged bytes.
INSTANTIATE_TEST_SUITE_P(Writer, WriteWord,
                         ::testing::Values(WordCase{0, std::string("\x00\x00", 2)},
                                           WordCase{1, std::string("\x01\x00", 2)},
                                           WordCase{256, std::string("\x00\x01", 2)},
                                           WordCase{4096, std::string("\x00\x10", 2)},
                                           WordCase{-1, "\xFF\xFF"},
                                           WordCase{-32768, std::string("\x00\x80", 2)},
                                           WordCase{32767, "\xFF\x7F"}));

TEST(Writer, EveryWriteIsOneRequestAndReachesTheFileAtOnce) {
  FileSandbox sandbox;
  std::vector<uint8_t> block(72);
  // The values wrap at 256 (7 * 37 = 259 is stored as 3), and as 37 is odd, the 72 bytes all
  // differ; a lost, repeated or shifted byte cannot go unnoticed.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 37);
  textio::openOutput("OUT.DAT", out);
  std::string expected;

  // The zero in the middle and the byte above 127 show that the length decides what is written,
  // not a terminator or a character set.
  textio::writeString(out, ByteString(std::string_view("A\0\xFF", 3)));
  expected += std::string("A\0\xFF", 3);
  // Read back while the number is still open: a writer that kept bytes in a buffer until closing
  // would fail here.
  EXPECT_EQ(readFile("OUT.DAT"), expected);
  textio::writeLineEnd(out);
  expected += "\r\n";
  EXPECT_EQ(readFile("OUT.DAT"), expected);
  textio::writeString(out, "");
  textio::writeWord(out, 0x1234);
  expected += "\x34\x12";
  EXPECT_EQ(readFile("OUT.DAT"), expected);
  textio::writeBlock(out, block.data(), block.size());
  expected.append(block.begin(), block.end());
  EXPECT_EQ(readFile("OUT.DAT"), expected);

  // Five write calls but four requests: string 3, line end 2, word 2, block 72. The empty string
  // adds none.
  EXPECT_EQ(writeSizes(sandbox.files), (std::vector<size_t>{3, 2, 2, 72}));
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), expected);
}

TEST(Writer, AnEmptyStringMakesNoRequest) {
  FileSandbox sandbox;
  textio::openOutput("OUT.DAT", out);
  textio::writeString(out, "");
  textio::writeString(out, "AB");
  textio::writeString(out, "");
  textio::closeFile(out);
  EXPECT_EQ(writeSizes(sandbox.files), (std::vector<size_t>{2}));
  EXPECT_EQ(readFile("OUT.DAT"), "AB");
}

TEST(Writer, OpeningEmptiesALongerFile) {
  FileSandbox sandbox;
  writeFile("OUT.DAT", std::string(1000, 'z'));
  textio::openOutput("OUT.DAT", out);
  // Checked before anything is written, because the cut at closing would hide a file that was not
  // emptied at opening.
  EXPECT_EQ(fileLength("OUT.DAT"), 0);
  textio::writeString(out, "AB");
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), "AB");
}

TEST(Writer, AFileOnlyOpenedAndClosedHasLengthZero) {
  FileSandbox sandbox;
  writeFile("OLD.DAT", "old content");
  textio::openOutput("OLD.DAT", out);
  textio::closeFile(out);
  textio::openOutput("NEW.DAT", out);
  textio::closeFile(out);
  EXPECT_EQ(fileLength("OLD.DAT"), 0);
  EXPECT_EQ(fileLength("NEW.DAT"), 0);
}

// Only a file that holds bytes is cut at opening: a file just created, or
// one already empty, is left as it is.
TEST(Writer, OnlyAFileWithBytesIsEmptiedAtOpening) {
  FileSandbox sandbox;
  writeFile("OLD.DAT", "old content");
  writeFile("EMPTY.DAT", "");
  for (const char* path : {"OLD.DAT", "EMPTY.DAT", "NEW.DAT"}) {
    textio::openOutput(path, out);
    textio::writeString(out, "AB");
    textio::closeFile(out);
    EXPECT_EQ(readFile(path), "AB") << path;
  }
  std::vector<uint64_t> cutsAtOpening;
  for (const auto& cut : sandbox.files.requestsOf(FsCall::truncate)) {
    // Each file receives two bytes, so its cut at closing goes to offset 2, and an offset of 0
    // marks a cut made at opening.
    if (cut.offset == 0) cutsAtOpening.push_back(cut.offset);
    // A cut to any other length than 2 is allowed for OLD.DAT alone; together with the count of
    // one below, EMPTY.DAT and NEW.DAT must have been left uncut at opening.
    EXPECT_TRUE(cut.offset == 2 || cut.path.find("OLD.DAT") != std::string::npos) << cut.path;
  }
  EXPECT_EQ(cutsAtOpening.size(), 1u);
}

TEST(Writer, ClosingCutsTheFileAtThePosition) {
  FileSandbox sandbox;
  writeFile("OUT.DAT", "old");
  textio::openOutput("OUT.DAT", out);
  textio::writeString(out, "ABC");
  // Something else makes the file longer while it is open.
  writeFile("OUT.DAT", "ABCDEFGHIJ");
  // The file is now ten bytes long, but the writer's own position is still 3, and that position,
  // not the file's length, decides where the cut falls.
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), "ABC");
  const auto cuts = sandbox.files.requestsOf(FsCall::truncate);
  ASSERT_EQ(cuts.size(), 2u);  // emptied at opening, cut at closing
  EXPECT_EQ(cuts[0].offset, 0u);
  EXPECT_EQ(cuts[1].offset, 3u);
}

TEST(Writer, CloseAllFilesClosesBothDirections) {
  FileSandbox sandbox;
  writeFile("IN.TXT", "A\r\n");
  textio::openInput("IN.TXT", 1);
  textio::openOutput("OUT.DAT", 2);
  textio::openOutput("MORE.DAT", 3);
  textio::writeString(2, "two");
  textio::writeString(3, "three");
  textio::closeAllFiles();
  EXPECT_EQ(sandbox.files.requestsOf(FsCall::close).size(), 3u);
  for (int number : {1, 2, 3}) {
    // 52 is the code of a number that is not open. Had number 1 stayed open for input, the write
    // would give 54 instead.
    EXPECT_EQ(failureCode([number] { textio::writeLineEnd(number); }), 52);
  }
  EXPECT_EQ(readFile("OUT.DAT"), "two");
  EXPECT_EQ(readFile("MORE.DAT"), "three");
}

TEST(Writer, AShortWriteFailsWith61AndKeepsTheAcceptedBytes) {
  FileSandbox sandbox;
  textio::openOutput("OUT.DAT", out);
  textio::writeString(out, "12");
  // The fault counts writes from the moment it is set: "12" went out before, so the 1st write is
  // that of "ABCDEF", of which three bytes are taken.
  sandbox.files.shortWrite(1, 3);
  EXPECT_EQ(failureCode([] { textio::writeString(out, "ABCDEF"); }), 61);
  EXPECT_EQ(readFile("OUT.DAT"), "12ABC");
  // The position stands behind the accepted bytes.
  textio::writeLineEnd(out);
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), "12ABC\r\n");
}

TEST(Writer, AWriteThatTakesNothingFailsWith61) {
  FileSandbox sandbox;
  textio::openOutput("OUT.DAT", out);
  // Zero accepted bytes must end in a failure; a writer that simply asked again for the rest could
  // loop without end on a device that takes nothing.
  sandbox.files.shortWrite(1, 0);
  EXPECT_EQ(failureCode([] { textio::writeWord(out, 7); }), 61);
  textio::closeAllFiles();
  EXPECT_EQ(fileLength("OUT.DAT"), 0);
}

TEST(Writer, AFileSizeLimitReadsAsAFullDisk) {
  FileSandbox sandbox;
  const std::vector<uint8_t> block(72, 'r');
  // The limit is set in a child because a lowered hard limit cannot be raised again by an ordinary
  // process, and would hold for the tests that follow. SIGXFSZ has to be ignored first: its
  // default action kills the process, whereas an ignored signal lets the write return EFBIG.
  const int status = statusOfChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    // The child's results tell the causes apart: 1 when the limit could not be set, 2 when a write
    // gave another code than 61, 0 when both gave it.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    textio::openOutput("LIMIT.DAT", out);
    // This block takes 72 of the 100 bytes allowed, which leaves 28 for the next one.
    textio::writeBlock(out, block.data(), block.size());
    // 28 bytes fit below the limit: a short write.
    const int shortWrite = failureCode([&] { textio::writeBlock(out, block.data(), 72); });
    // At the limit the system refuses the write (EFBIG).
    const int refused = failureCode([] { textio::writeLineEnd(out); });
    textio::closeAllFiles();
    return shortWrite == 61 && refused == 61 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  // 72 bytes of the first block and 28 of the second: the accepted part of the short write
  // outlives the closing.
  EXPECT_EQ(readFile("LIMIT.DAT"), std::string(100, 'r'));
}

// The helpers from here on are plain functions, so that they can stand in the tables below as
// preparation or operation.
void inputOn2(testing_support::FaultFileSystem&) { textio::openInput("IN.TXT", out); }
void outputOn2(testing_support::FaultFileSystem&) { textio::openOutput("OUT.DAT", out); }
void openOutput() { textio::openOutput("OUT.DAT", out); }
void openNewOutput() { textio::openOutput("NEW.DAT", out); }
void writeLine() { textio::writeString(out, "line"); }

// Each row gives a name, a preparation, an operation and the code it must raise, 0 for none. Two
// rows fix the order of the checks for an empty string: on a number not open it still fails with
// 52, but on an input it does nothing, so the open check comes before the empty text is passed
// over and the direction check after. ENOSPC and EDQUOT both count as a full disk, 61, while EIO
// is 57.
const CodeCase codeCases[] = {
    {"WriteNotOpen", noPreparation, writeLine, 52},
    {"EmptyWriteNotOpen", noPreparation, [] { textio::writeString(out, ""); }, 52},
    {"WriteAfterClose",
     [](testing_support::FaultFileSystem& files) {
       // The number has been in use and is given back, so this shows that closing frees it, which
       // the rows with a number never opened cannot.
       outputOn2(files);
       textio::closeFile(out);
     },
     [] { textio::writeLineEnd(out); }, 52},
    {"WriteStringOnInput", inputOn2, writeLine, 54},
    {"WriteLineEndOnInput", inputOn2, [] { textio::writeLineEnd(out); }, 54},
    {"WriteWordOnInput", inputOn2, [] { textio::writeWord(out, 1); }, 54},
    {"EmptyWriteOnInputDoesNothing", inputOn2, [] { textio::writeString(out, ""); }, 0},
    {"OpenOutputOnInput", inputOn2, openOutput, 55},
    {"OpenOutputOnOutput", outputOn2, openOutput, 55},
    {"OpenOutputEmptyPath", noPreparation, [] { textio::openOutput("", out); }, 64},
    {"OpenOutputStar", noPreparation, [] { textio::openOutput("*.DAT", out); }, 64},
    {"OpenOutputQuestionMark", noPreparation, [] { textio::openOutput("OUT.DA?", out); }, 64},
    {"OpenOutputMissingDirectory", noPreparation, [] { textio::openOutput("NODIR\\OUT.DAT", out); },
     76},
    {"NewOutputTakingThePermissionsOfAFileNotOpen", noPreparation,
     [] { textio::openOwnOutput("NEW.DAT", out, 1); }, 52},
    {"ReadOnlyMedium",
     [](testing_support::FaultFileSystem& files) { files.failEvery(FsCall::openWrite, EROFS); },
     openOutput, 70},
    {"FileMayNotBeWritten",
     [](testing_support::FaultFileSystem& files) { files.failEvery(FsCall::openWrite, EACCES); },
     openOutput, 75},
    {"CreationRefused",
     [](testing_support::FaultFileSystem& files) {
       // Opening a file that does not exist takes two such requests, one for an existing file and
       // one that creates it. Refusing the 2nd hits the creation alone.
       files.failNth(FsCall::openWrite, 2, EACCES);  // the first says: no such file
     },
     openNewOutput, 75},
    {"TooManyOpenFiles",
     [](testing_support::FaultFileSystem& files) { files.failEvery(FsCall::openWrite, EMFILE); },
     openOutput, 67},
    {"EmptyingRefused",
     [](testing_support::FaultFileSystem& files) {
       // The file must hold bytes: opening makes no cut on an empty or new one, and the fault
       // would never fire.
       writeFile("OUT.DAT", "old");
       files.failNth(FsCall::truncate, 1, EIO);
     },
     openOutput, 57},
    {"DeviceFailureWhileWriting",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 1, EIO);
     },
     writeLine, 57},
    {"DiskFullWhileWriting",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 1, ENOSPC);
     },
     writeLine, 61},
    {"QuotaWhileWriting",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 1, EDQUOT);
     },
     writeLine, 61},
};

class WriterCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(WriterCodes, RaiseTheirCode) { expectCode(GetParam(), "A\r\n"); }

INSTANTIATE_TEST_SUITE_P(Writer, WriterCodes, ::testing::ValuesIn(codeCases), caseName);

// writeLine against the two writes it stands for, writeString and
// writeLineEnd: the same code, requests and bytes, and the same position
// behind them (shown by a write made after them), with either request
// refused or taken short, and on a number not open for output.
struct LineCase {
  const char* name;
  // A std::string, so that a text can carry a zero byte.
  std::string text;
  // A plain function pointer: the lambdas in the table may capture nothing. It also decides what
  // number 2 is open for, if anything.
  void (*prepare)(testing_support::FaultFileSystem& files);
  int code;
};

// gtest calls this when it prints a parameter, so a failure shows the row's name.
void PrintTo(const LineCase& testCase, std::ostream* os) { *os << testCase.name; }

// The text is the 1st write and the line end the 2nd, except that an empty text makes no write, so
// there the line end is the 1st. An empty text on an input still gives 54, unlike writeString
// alone, because the line end is refused. For TextShort, three bytes of "MOV AX,1" are taken and
// the line end is not tried, so after the later "+" the file holds "MOV+".
const LineCase lineCases[] = {
    {"Text", "  MOV AX,1", outputOn2, 0},
    {"BytesOfAnyValue", std::string("A\0\xFF\r", 4), outputOn2, 0},
    {"EmptyText", "", outputOn2, 0},
    {"TextRefused", "MOV",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 1, EIO);
     },
     57},
    {"LineEndRefused", "MOV",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 2, EIO);
     },
     57},
    {"LineEndOfEmptyTextRefused", "",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.failNth(FsCall::write, 1, ENOSPC);
     },
     61},
    {"TextShort", "MOV AX,1",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.shortWrite(1, 3);
     },
     61},
    {"LineEndShort", "MOV",
     [](testing_support::FaultFileSystem& files) {
       outputOn2(files);
       files.shortWrite(2, 1);
     },
     61},
    {"NotOpen", "MOV", noPreparation, 52},
    {"OnInput", "MOV", inputOn2, 54},
    {"EmptyOnInput", "", inputOn2, 54},
};

struct LineWritten {
  int code;
  std::string bytes;
  std::vector<size_t> requests;

  // Compares all fields, so a field added to the struct joins the comparison without further work.
  bool operator==(const LineWritten&) const = default;
};

void PrintTo(const LineWritten& written, std::ostream* os) {
  *os << "{code " << written.code << ", " << testing::PrintToString(written.bytes) << ", "
      << testing::PrintToString(written.requests) << "}";
}

// Writes the line of one case in either form and gathers what can be seen of it. Each call has its
// own sandbox, so both forms start from the same files and the same fault counts.
LineWritten writtenLine(const LineCase& testCase, bool inOneCall) {
  FileSandbox sandbox;
  // inputOn2 opens this file; the other preparations leave it alone.
  writeFile("IN.TXT", "A\r\n");
  testCase.prepare(sandbox.files);
  LineWritten written;
  written.code = failureCode([&] {
    if (inOneCall) {
      textio::writeLine(out, testCase.text);
    } else {
      textio::writeString(out, testCase.text);
      textio::writeLineEnd(out);
    }
  });
  // Cleared before the write below, so that no fault left over from the case can hit it and blur
  // where the position stands.
  sandbox.files.clearFaults();
  // The write goes through failureCode because it must fail where number 2 is not open for output;
  // its code is left out of the result.
  failureCode([] { textio::writeString(out, "+"); });
  textio::closeAllFiles();
  // The rows that never open an output leave no OUT.DAT, which counts as no bytes.
  written.bytes = sandbox.directory.exists("OUT.DAT") ? readFile("OUT.DAT") : "";
  // The "+" is among the requests: the case Text gives {10, 2, 1}.
  written.requests = writeSizes(sandbox.files);
  return written;
}

class WriteLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(WriteLine, IsWriteStringThenWriteLineEnd) {
  const LineWritten written = writtenLine(GetParam(), true);
  EXPECT_EQ(written, writtenLine(GetParam(), false));
  // The comparison above would also pass if both forms were wrong in the same way; the table's
  // code rules that out.
  EXPECT_EQ(written.code, GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Writer, WriteLine, ::testing::ValuesIn(lineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Refuses the 1st request of writing a small file, then the 2nd, and so on
// until the writing completes untouched: every refusal while opening or
// writing gives its code, a refusal while closing gives none, and the file
// never holds more than a prefix of what was written.
TEST(Writer, EveryRefusedRequestFailsCleanly) {
  const std::string expected = "line\r\n";
  // There is no upper bound: each round has a fresh sandbox and refuses one request later, and the
  // loop ends in the first round where nth lies beyond the last request, so that no fault fires.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("request " + std::to_string(nth));
    FileSandbox sandbox;
    sandbox.files.failNthRequest(nth, EIO);
    const int code = failureCode([] {
      openOutput();
      writeLine();
      textio::writeLineEnd(out);
      textio::closeFile(out);
    });
    // After a refusal the lambda is left before its closeFile, so the number may still be open; it
    // has to be closed before the file is judged and the next round opens it again.
    textio::closeAllFiles();
    if (sandbox.files.faultsFired() == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(readFile("OUT.DAT"), expected);
      // Requires at least five rounds with a refusal before this one. Without it, a fault that
      // never fires would end the loop at nth 1 and prove nothing.
      EXPECT_GT(nth, 5);
      break;
    }
    const auto& requests = sandbox.files.requests();
    const auto injected = std::find_if(requests.begin(), requests.end(),
                                       [](const auto& request) { return request.injected; });
    // Stops the test before the iterator is dereferenced, should no request be marked although a
    // fault fired.
    ASSERT_NE(injected, requests.end());
    const testing_support::FsRequest& refused = *injected;
    // The cut at closing is the one to a nonzero length; a file whose
    // length cannot be had is cut at opening as any file is.
    const bool ignored = refused.kind == FsCall::close || refused.kind == FsCall::size ||
                         (refused.kind == FsCall::truncate && refused.offset != 0);
    // A refused open or write gives 57, the code of EIO. The cut at closing goes to offset 6, the
    // length of "line\r\n", so its refusal falls under the ignored ones.
    EXPECT_EQ(code, ignored ? 0 : 57) << testing_support::callName(refused.kind);
    if (sandbox.directory.exists("OUT.DAT")) {
      const std::string held = readFile("OUT.DAT");
      // A file longer than six bytes fails as well, since substr stops at the end of the expected
      // text and the two then differ.
      EXPECT_EQ(held, expected.substr(0, held.size()));
    }
  }
}

// If opening fails after the system has handed out the file, that handle must be closed and the
// number must not count as taken.
TEST(WriterOpen, ARefusedEmptyingClosesTheHandleAndLeavesTheNumberFree) {
  FileSandbox sandbox;
  writeFile("OUT.DAT", "old");
  sandbox.files.failNth(FsCall::truncate, 1, EIO);
  EXPECT_EQ(failureCode(openOutput), 57);
  // Counted before the second opening, so this one close can only belong to the refused one.
  EXPECT_EQ(sandbox.files.requestsOf(FsCall::close).size(), 1u);
  // A number still taken would give 55 here. The fault hits only the 1st cut, so this opening can
  // empty the file.
  openOutput();
  writeLine();
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.DAT"), "line");
}

// openOutput writes through a link to its target, in contrast to openOwnOutput, which refuses a
// link in the cases below.
TEST(WriterOpen, AnOrdinaryPathFollowsALink) {
  FileSandbox sandbox;
  writeFile("target.dat", "old");
  ASSERT_EQ(::symlink("target.dat", "LINK.DAT"), 0);
  textio::openOutput("LINK.DAT", out);
  writeLine();
  textio::closeFile(out);
  EXPECT_EQ(readFile("target.dat"), "line");
}

struct RefusedEntry {
  const char* name;
  void (*make)();      // puts something that is no regular file of its own at OUT.$$$
  const char* reason;  // what the failure says of it
};

// In the child: the failure's code when its reason is `reason`, else 1.
int codeWithReason(const char* reason, const std::function<void()>& operation) {
  try {
    operation();
  } catch (const base::RunError& failure) {
    // A refusal for another reason gives 1 even if its code is the expected one, so a comparison
    // with 75 checks code and reason in one exit status.
    return host::refusalReason(failure.detail.systemError) == reason ? failure.code : 1;
  }
  // Reached only when the operation was not refused at all.
  return 0;
}

void PrintTo(const RefusedEntry& testCase, std::ostream* os) { *os << testCase.name; }

// The reasons come from two sources. "Too many levels of symbolic links" and "Is a directory" are
// the system's texts for ELOOP and EISDIR; the other two are no system error texts but the
// program's own wording.
const RefusedEntry refusedEntries[] = {
    {"LinkToAFile",
     [] {
       writeFile("target.txt", "keep");
       ASSERT_EQ(::symlink("target.txt", "OUT.$$$"), 0);
     },
     "Too many levels of symbolic links"},
    {"DanglingLink", [] { ASSERT_EQ(::symlink("nowhere.txt", "OUT.$$$"), 0); },
     "Too many levels of symbolic links"},
    {"FifoWithoutReader", [] { ASSERT_EQ(::mkfifo("OUT.$$$", 0644), 0); }, "is not a regular file"},
    {"Directory", [] { ASSERT_EQ(::mkdir("OUT.$$$", 0755), 0); }, "Is a directory"},
    {"HardLinkToAFile",
     [] {
       // Both names now lead to the same data, so emptying OUT.$$$ would destroy the content of
       // target.txt, although no link is followed.
       writeFile("target.txt", "keep");
       ASSERT_EQ(::link("target.txt", "OUT.$$$"), 0);
     },
     "has another hard link"},
};

class RefusedCopyTarget : public ::testing::TestWithParam<RefusedEntry> {};

TEST_P(RefusedCopyTarget, FailsWith75AndWhatItIsWithoutBlocking) {
  FileSandbox sandbox;
  GetParam().make();
  // Opening a FIFO for writing can wait for a reader without end. In the child such a wait ends
  // after the time limit and shows as -1 instead of hanging the tests.
  const int status = statusOfChild([] {
    return codeWithReason(GetParam().reason, [] { textio::openOwnOutput("OUT.$$$", out); });
  });
  EXPECT_EQ(status, 75);
  // Opening for creation through the dangling link would have made this file.
  EXPECT_FALSE(sandbox.directory.exists("nowhere.txt"));
  // Only the two rows that link to a file create target.txt; its content must not have been
  // emptied or overwritten.
  if (sandbox.directory.exists("target.txt")) {
    EXPECT_EQ(readFile("target.txt"), "keep");
  }
}

INSTANTIATE_TEST_SUITE_P(Writer, RefusedCopyTarget, ::testing::ValuesIn(refusedEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// With a reader present, the system lets a FIFO be opened for writing, so no error from the open
// itself can bring the refusal: the kind of file has to be examined.
TEST(WriterOpen, AFifoWithAReaderIsRefusedToo) {
  FileSandbox sandbox;
  ASSERT_EQ(::mkfifo("OUT.$$$", 0644), 0);
  // O_NONBLOCK lets the reading end open at once; without it the call would wait for a writer.
  const int reader = ::open("OUT.$$$", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int status = statusOfChild([] {
    return codeWithReason("is not a regular file", [] { textio::openOwnOutput("OUT.$$$", out); });
  });
  ::close(reader);
  EXPECT_EQ(status, 75);
}

// The counterpart of the refusals: a leftover regular file at the same name is no obstacle, and
// its eight old bytes give way to the four new ones.
TEST(WriterOpen, ARegularFileIsAcceptedWhenLinksAreRefused) {
  FileSandbox sandbox;
  writeFile("OUT.$$$", "old copy");
  textio::openOwnOutput("OUT.$$$", out);
  writeLine();
  textio::closeFile(out);
  EXPECT_EQ(readFile("OUT.$$$"), "line");
}

}  // namespace
