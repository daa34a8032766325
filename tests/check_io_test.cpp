// The checker's own requests: a report that standard error refuses and a
// source whose reading the system refuses each fail the check, never give an
// empty or a shifted report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/exit_status.h"
#include "builder/check.h"
#include "builder/check_options.h"
#include "builder/check_source.h"
#include "builder/diagnostic.h"
#include "builder/driver.h"
#include "builder/source_map.h"
#include "host/shadow_file_system.h"
#include "host/system_failure.h"
#include "support/descriptor_run.h"
#include "support/fault_file_system.h"
#include "support/json.h"
#include "support/memory_file_system.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Standard error of the check in the test: refuses its `refused`-th write
// (from 1; 0 never) with EIO and keeps every other.
struct ReportSink {
  int writes = 0;
  int refused = 0;
  std::string kept;
};
ReportSink* sink = nullptr;

int writeToSink(const char* bytes, size_t count) {
  if (++sink->writes == sink->refused) return EIO;
  sink->kept.append(bytes, count);
  return 0;
}

// With `noTables`, the memory for the check's tables cannot be had.
int checkWithSink(host::FileSystem& files, ReportSink& report,
                  const builder::CheckOptions& options = {}, bool noTables = false) {
  sink = &report;
  host::Host host = heapHost(&files);
  host.writeStandardError = writeToSink;
  if (noTables) host.obtainMemory = [](size_t) -> void* { return nullptr; };
  const int status = builder::runCheckProgram(host, options);
  sink = nullptr;
  return status;
}

const char* const warnedSource = "COMMAND,F,x\r\nNEEDS,G,NULL\r\nNEEDS,H,NULL\r\n";

TEST(CheckReport, AFailedLineFailsTheCheckAndSaysSoWhereItCan) {
  for (const int refused : {1, 2, 3}) {
    SCOPED_TRACE(refused);
    MemoryFileSystem files;
    files.addFile("LIB/T.TXT", warnedSource);
    ReportSink report{0, refused, ""};
    EXPECT_EQ(checkWithSink(files, report), builder::checkFound);
    // Nothing more is tried after the refused line but the message.
    EXPECT_EQ(report.writes, refused + 1);
    EXPECT_TRUE(report.kept.ends_with(
        "cmdbuild: error: the report cannot be written: Input/output error [code 57]\n"))
        << report.kept;
  }
  // The same library with every line written: the warnings alone pass.
  MemoryFileSystem files;
  files.addFile("LIB/T.TXT", warnedSource);
  ReportSink report;
  EXPECT_EQ(checkWithSink(files, report), builder::checkSound);
  EXPECT_EQ(report.writes, 3);
}

TEST(CheckReport, StandardErrorOnAFullDeviceGivesStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const StandardDescriptor full = StandardDescriptor::onPath("/dev/full");
  const StandardDescriptor captured = StandardDescriptor::captured();
  TempDir dir;
  dir.write("LIB/T.TXT", "COMMAND,F,x\r\n");
  // A clean library writes nothing, so nothing is lost.
  EXPECT_EQ(runWithDescriptors(CMDBUILD_BINARY, {"--check"}, dir.path(), {captured, captured, full})
                .exitStatus,
            0);
  dir.write("LIB/T.TXT", warnedSource);
  const ProcessResult lost =
      runWithDescriptors(CMDBUILD_BINARY, {"--check"}, dir.path(), {captured, captured, full});
  EXPECT_EQ(lost.exitStatus, 1);
  EXPECT_EQ(lost.stdoutBytes, "");
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Every refused open or read of the check's, one at a time: the check fails
// and names the source with the system's reason, and every other line it
// gives is a line of the report without the fault (none empty or shifted).
TEST(CheckReport, ARefusedReadOfASourceIsAnErrorOfTheCheck) {
  MemoryFileSystem library;
  library.addFile("LIB/A.TXT", std::string(warnedSource) + "COMMAND,J,x\r\n" +
                                   std::string(300, ';') + "\r\nNEEDS,K,NULL\r\n");
  library.addFile("LIB/B.TXT", "COMMAND,L,x\r\nNEEDS,integer,NULL\r\n");
  ReportSink clean;
  ASSERT_EQ(checkWithSink(library, clean), builder::checkSound);
  const std::vector<std::string> cleanLines = linesOf(clean.kept);
  ASSERT_EQ(cleanLines.size(), 5u) << clean.kept;
  for (const FsCall kind : {FsCall::openRead, FsCall::readAt}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(callName(kind)) + " " + std::to_string(nth));
      FaultFileSystem files(library);
      files.failNth(kind, nth, EIO);
      ReportSink report;
      const int status = checkWithSink(files, report);
      if (files.faultsFired() == 0) {
        EXPECT_EQ(report.kept, clean.kept);
        break;
      }
      EXPECT_EQ(status, builder::checkFound) << report.kept;
      int refusals = 0;
      for (const std::string& line : linesOf(report.kept)) {
        if (line.ends_with(": error: Input/output error [code 57]")) {
          ++refusals;
          EXPECT_TRUE(line.starts_with("LIB/A.TXT: ") || line.starts_with("LIB/B.TXT: ") ||
                      line.starts_with("LIB: "))
              << line;
        } else if (!line.starts_with("1 error, ")) {
          EXPECT_NE(std::find(cleanLines.begin(), cleanLines.end(), line), cleanLines.end())
              << line;
        }
      }
      EXPECT_EQ(refusals, 1) << report.kept;
    }
  }
}

// What ends a check before its end, raised by a file request: its status,
// its failure code and what the report says of it.
struct Stop {
  const char* what;
  std::function<void()> raise;
  int status;
  int code;
  std::string said;  // the failure's text, behind its path if it has one
  std::string line;  // its line in the line form
};

// What a stopped check leaves on standard error: its line, last; or one
// whole JSON document or SARIF log that says so.
void expectStoppedReport(builder::CheckFormat format, const std::string& report, const Stop& stop) {
  if (format == builder::CheckFormat::gcc) {
    const std::vector<std::string> lines = linesOf(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), stop.line) << report;
    return;
  }
  const std::optional<Json> document = parseJson(report);
  ASSERT_TRUE(document) << report;
  if (format == builder::CheckFormat::json) {
    const std::vector<Json>& findings = (*document)["findings"].items;
    ASSERT_FALSE(findings.empty()) << report;
    const Json& last = findings.back();
    EXPECT_EQ(last["severity"].text, "error");
    EXPECT_EQ(last["code"].number, stop.code);
    EXPECT_TRUE(stop.said.ends_with(last["message"].text)) << report;
    const auto errors = std::count_if(findings.begin(), findings.end(), [](const Json& finding) {
      return finding["severity"].text == "error";
    });
    EXPECT_EQ((*document)["errors"].number, static_cast<double>(errors));
    EXPECT_FALSE((*document)["complete"].boolean) << report;
  } else {
    const Json& invocation = (*document)["runs"][0]["invocations"][0];
    EXPECT_FALSE(invocation["executionSuccessful"].boolean) << report;
    EXPECT_EQ(invocation["exitCode"].number, stop.status);
    const Json& notification = invocation["toolExecutionNotifications"][0];
    EXPECT_EQ(notification["level"].text, "error");
    EXPECT_EQ(notification["message"]["text"].text, stop.said) << report;
  }
}

// Whether the report of a check ends as a check that ran to its end ends
// it: with the summary line, or a whole document that says it is complete.
bool endsWhole(builder::CheckFormat format, const std::string& report) {
  if (format == builder::CheckFormat::gcc) {
    // "N errors, M warnings in K sources"
    const std::vector<std::string> lines = linesOf(report);
    const std::string last = lines.empty() ? "" : lines.back();
    return !last.empty() && last[0] >= '0' && last[0] <= '9' &&
           (last.ends_with(" source") || last.ends_with(" sources"));
  }
  const std::optional<Json> document = parseJson(report);
  EXPECT_TRUE(document) << report;
  if (!document) return false;
  if (format == builder::CheckFormat::json) return (*document)["complete"].boolean;
  return (*document)["runs"][0]["invocations"][0]["executionSuccessful"].boolean;
}

// Memory that runs out in the check, in turn at each of its file requests
// (as the host layer's containers can), or a temporary file refused there,
// or no memory for the check's tables at all: the status says so, and so
// does the report where a tool reading it looks, the JSON document and the
// SARIF log still whole and valid.
TEST(CheckReport, AStoppedCheckLeavesOneWholeDocumentThatSaysSo) {
  MemoryFileSystem library;
  library.addFile("LIB/A.TXT", warnedSource);
  library.addFile("LIB/B.TXT", "COMMAND,L,x\r\nNEEDS,integer,NULL\r\n");
  const Stop stops[] = {
      {"memory", [] { throw std::bad_alloc(); }, base::exitProgramTooBig, 7,
       "no memory left; the check stopped before its end",
       "cmdbuild: error: no memory left; the check stopped before its end [code 7]"},
      {"a refused temporary file",
       [] {
         base::RunError refused{host::systemFailureCode(EIO), 0, {}};
         refused.detail.path = "/tmp/spill";
         refused.detail.systemError = EIO;
         throw refused;
       },
       builder::checkFound, host::systemFailureCode(EIO), "/tmp/spill: Input/output error",
       "/tmp/spill: error: Input/output error [code 57]"},
  };
  using builder::CheckFormat;
  for (const CheckFormat format : {CheckFormat::gcc, CheckFormat::json, CheckFormat::sarif}) {
    builder::CheckOptions options;
    options.format = format;
    for (const Stop& stop : stops) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + ", " + stop.what);
      int stopped = 0;
      std::string lastStopped;
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        FaultFileSystem files(library);
        int seen = 0;
        files.beforeEachRequest([&](FsCall kind, const std::string&) {
          if (kind != FsCall::close && ++seen == nth) stop.raise();
        });
        ReportSink report;
        const int status = checkWithSink(files, report, options);
        if (seen < nth) break;  // the check ran through
        EXPECT_TRUE(files.openHandles().empty());
        // Where a pass takes the failure for its own, the check goes on and
        // reports it as an error of the source, to its end.
        if (endsWhole(format, report.kept)) {
          EXPECT_EQ(status, builder::checkFound);
          continue;
        }
        ++stopped;
        EXPECT_EQ(status, stop.status);
        expectStoppedReport(format, report.kept, stop);
        lastStopped = report.kept;
      }
      EXPECT_GT(stopped, 0) << "no request stopped the check";
      EXPECT_TRUE(format != CheckFormat::sarif || validSarif(lastStopped).value_or(true));
    }
    MemoryFileSystem files;
    files.addFile("LIB/A.TXT", warnedSource);
    ReportSink report;
    EXPECT_EQ(checkWithSink(files, report, options, true), base::exitProgramTooBig);
    if (format == CheckFormat::gcc) {
      EXPECT_EQ(report.kept, "") << "the start-up refusal says so on standard output alone";
      continue;
    }
    const Stop noTables{
        "no tables", {}, base::exitProgramTooBig, 7, "no memory for the check's tables", ""};
    expectStoppedReport(format, report.kept, noTables);
    EXPECT_TRUE(format != CheckFormat::sarif || validSarif(report.kept).value_or(true));
  }
}

// The check lists LIB a fixed number of times, however many sources it
// holds: a listing per source would make it quadratic.
TEST(CheckRequests, LIBIsListedAsOftenForManySourcesAsForFew) {
  const auto listings = [](int sources) {
    MemoryFileSystem library;
    for (int i = 0; i < sources; ++i) {
      library.addFile("LIB/S" + std::to_string(i) + ".TXT",
                      "COMMAND,C" + std::to_string(i) + ",x\r\nNEEDS,C0,NULL\r\n");
    }
    FaultFileSystem files(library);
    ReportSink report;
    EXPECT_EQ(checkWithSink(files, report), builder::checkSound) << report.kept;
    return files.requestsOf(FsCall::listDirectory).size();
  };
  EXPECT_EQ(listings(40), listings(2));
}

// The check reads a source's bytes from the file once: the look at its raw
// bytes takes the blocks its cleaning reads, and the definitions are parsed
// from the cleaned copy kept since.
TEST(CheckRequests, ASourceIsReadFromItsStartOnce) {
  MemoryFileSystem library;
  std::string source;
  for (int i = 0; i < 40; ++i) source += "COMMAND,C" + std::to_string(i) + ",x\r\n";
  library.addFile("LIB/S.TXT", source);
  ReportSink report;
  EXPECT_EQ(checkWithSink(library, report), builder::checkSound) << report.kept;
  const std::vector<uint64_t>& offsets = library.readOffsets();
  EXPECT_EQ(std::count(offsets.begin(), offsets.end(), uint64_t{0}), 1);
}

// A run of cmdbuild in `directory` with its peak resident memory: standard
// error into the file `errors`, standard input and output on /dev/null.
struct MeasuredRun {
  int status = -1;
  long peakKibibytes = -1;
};

MeasuredRun measuredRun(const fs::path& directory, const std::vector<std::string>& arguments,
                        const fs::path& errors) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_RDWR);
    const int kept = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(quiet, STDIN_FILENO), ::dup2(quiet, STDOUT_FILENO), ::dup2(kept, STDERR_FILENO);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    executeProgram(CMDBUILD_BINARY, arguments);
  }
  int wait = 0;
  struct rusage usage {};
  if (child < 0 || ::wait4(child, &wait, 0, &usage) != child) return {};
  return {WIFEXITED(wait) ? WEXITSTATUS(wait) : -1, usage.ru_maxrss};
}

// A library in `work`, its errors into `errors`; the peaks measured mean
// nothing in a sanitizer build.
class CheckMemory : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(CMDBUILD_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime holds memory of its own";
#endif
    fs::create_directories(work / "LIB");
  }

  TempDir dir;
  const fs::path work = dir.path() / "work";
  const fs::path errors = dir.path() / "errors";
};

// A source of 300 MB in one line (sparse, so that the test writes little):
// the build's failure line and the check read it a block at a time and
// never hold it.
TEST_F(CheckMemory, AHugeOneLineSourceIsNeverHeldWhole) {
  dir.write("work/LIB/T.TXT", "COMMAND,F,x,");
  fs::resize_file(dir.path() / "work" / "LIB" / "T.TXT", 300u * 1000 * 1000);
  const std::string account = "LIB/T.TXT:1:1: error: a line longer than 32,750 bytes [code 15]\n";
  const MeasuredRun build = measuredRun(work, {}, errors);
  EXPECT_EQ(build.status, 15);
  EXPECT_TRUE(dir.read("errors").ends_with(account)) << dir.read("errors");
  EXPECT_GT(build.peakKibibytes, 0);
  EXPECT_LE(build.peakKibibytes, 32 * 1024);
  const MeasuredRun check = measuredRun(work, {"--check"}, errors);
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dir.read("errors"), account + "1 error, 0 warnings in 1 source\n");
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);
}

// Writes `repeats` times `piece` behind `head` and `tail` behind them, a
// piece at a time: the test's own memory stays small, since a child's peak
// counts what its parent held when it forked.
void writeRepeated(const fs::path& path, const std::string& head, const std::string& piece,
                   int repeats, const std::string& tail) {
  std::ofstream out(path, std::ios::binary);
  out << head;
  for (int i = 0; i < repeats; ++i) out << piece;
  out << tail;
}

// Sources of many short lines: 8 million kept lines of assembly text (a
// copy of 40 MB), then 21 million comment lines. The check and the build's
// failure line keep neither the copy nor a table of the lines in memory,
// and place their findings exactly where they lie.
TEST_F(CheckMemory, ASourceOfManyShortLinesIsNeverHeldWhole) {
  {
    std::ofstream out(work / "LIB" / "BIG.TXT", std::ios::binary);
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "NOP\r\n";
    for (int i = 0; i < 4000; ++i) {
      out << "COMMAND,C" << i << ",x\r\nPARAMS,NULL\r\nNEEDS,NULL\r\nBEGIN_ASM\r\n"
          << lines << "END_ASM\r\n";
    }
    out << "  COMMAND,C0,again\r\n";
  }
  const MeasuredRun check = measuredRun(work, {"--check"}, errors);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(dir.read("errors"),
            "LIB/BIG.TXT:8020001:11: warning: 'C0' is defined again (first at LIB/BIG.TXT:1:9): "
            "the build writes both entries, and every NEEDS of it names the first; rename or "
            "remove one [duplicate-command]\n0 errors, 1 warning in 1 source\n");
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);

  writeRepeated(work / "LIB" / "BIG.TXT", "COMMAND,F,x\r\n", ";\r\n", 21'000'000,
                std::string(33000, 'A') + "\r\n");
  const std::string account =
      "LIB/BIG.TXT:21000002:1: error: a line longer than 32,750 bytes [code 15]\n";
  const MeasuredRun build = measuredRun(work, {}, errors);
  EXPECT_EQ(build.status, 15);
  EXPECT_TRUE(dir.read("errors").ends_with(account)) << dir.read("errors");
  EXPECT_GT(build.peakKibibytes, 0);
  EXPECT_LE(build.peakKibibytes, 32 * 1024);
  const MeasuredRun again = measuredRun(work, {"--check"}, errors);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(dir.read("errors"), account + "1 error, 0 warnings in 1 source\n");
  EXPECT_GT(again.peakKibibytes, 0);
  EXPECT_LE(again.peakKibibytes, 32 * 1024);
}

// The bytes of a held file through the shadow, all of them.
std::string shadowRead(host::ShadowFileSystem& shadow, host::FileHandle file, uint64_t offset,
                       size_t count) {
  std::string bytes(count, '\0');
  const host::IoResult read =
      shadow.readAt(file, offset, reinterpret_cast<uint8_t*>(bytes.data()), count);
  EXPECT_EQ(read.error, 0);
  bytes.resize(read.error == 0 ? static_cast<size_t>(read.value) : 0);
  return bytes;
}

// A copy held beyond its bound moves to a temporary file: what is read back,
// at any offset and across the bound, is what was written, also after a
// write over spilled bytes and a cut into them.
TEST(ShadowSpill, ACopyBeyondItsBoundReadsBackAsWritten) {
  TempDir dir;
  MemoryFileSystem real;
  host::ShadowFileSystem shadow(real, "COMMAND.DAT", 16, dir.path().string());
  const auto put = [&](host::FileHandle file, const std::string& bytes) {
    const host::IoResult wrote =
        shadow.write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(wrote.error, 0);
  };
  std::string model;
  const host::IoResult opened = shadow.openWrite("LIB/A.$$$", true, host::LinkPolicy::follow, 0644);
  ASSERT_EQ(opened.error, 0);
  const auto file = static_cast<host::FileHandle>(opened.value);
  for (int i = 0; i < 300; ++i) {
    const std::string line = std::string(static_cast<size_t>(i % 23), char('a' + i % 26)) + "\r\n";
    put(file, line);
    model += line;
  }
  const auto expectModel = [&] {
    EXPECT_EQ(shadow.size(file).value, static_cast<int64_t>(model.size()));
    EXPECT_EQ(shadowRead(shadow, file, 0, model.size() + 10), model);
    for (const uint64_t offset :
         {uint64_t{0}, uint64_t{15}, uint64_t{17}, model.size() / 2, model.size() - 3}) {
      for (const size_t count : {size_t{1}, size_t{128}, size_t{5000}}) {
        EXPECT_EQ(shadowRead(shadow, file, offset, count), model.substr(offset, count))
            << offset << " " << count;
      }
    }
  };
  expectModel();
  // Opened again, the file is written from its start: over spilled bytes.
  const host::IoResult reopened = shadow.openWrite("LIB/A.$$$", false, host::LinkPolicy::follow, 0);
  ASSERT_EQ(reopened.error, 0);
  const auto again = static_cast<host::FileHandle>(reopened.value);
  put(again, "0123456789012345678901234");
  model.replace(0, 25, "0123456789012345678901234");
  expectModel();
  ASSERT_EQ(shadow.truncate(file, 40), 0);
  model.resize(40);
  expectModel();
  put(again, std::string(50, 'z'));  // on from where it wrote last, over the cut
  model = model.substr(0, 25) + std::string(50, 'z');
  expectModel();
  EXPECT_EQ(shadow.remove("LIB/A.$$$"), 0);
  uint8_t byte = 0;
  EXPECT_EQ(shadow.readAt(file, 0, &byte, 1).error, EBADF);
}

// A copy held in memory takes the room of the one removed before it, and
// nothing of that one's bytes: a gap opened by a cut and a write behind it
// reads as zero bytes, not as what the room held.
TEST(ShadowHeld, ANewCopyInTheRoomOfAnOldOneHoldsOnlyItsOwnBytes) {
  MemoryFileSystem real;
  host::ShadowFileSystem shadow(real, "COMMAND.DAT");
  const auto openCopy = [&](const std::string& path, bool create) {
    const host::IoResult opened = shadow.openWrite(path, create, host::LinkPolicy::follow, 0644);
    EXPECT_EQ(opened.error, 0);
    return static_cast<host::FileHandle>(opened.value);
  };
  const auto put = [&](host::FileHandle file, const std::string& bytes) {
    EXPECT_EQ(
        shadow.write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()).value,
        static_cast<int64_t>(bytes.size()));
  };
  const host::FileHandle old = openCopy("LIB/A.$$$", true);
  for (int i = 0; i < 2000; ++i) put(old, "aaaaaaaaaaaaaaaaaaa\r\n");
  EXPECT_EQ(shadow.close(old), 0);
  EXPECT_EQ(shadow.remove("LIB/A.$$$"), 0);

  const host::FileHandle copy = openCopy("LIB/B.$$$", true);
  EXPECT_EQ(shadow.size(copy).value, 0);
  std::string model;
  for (int i = 0; i < 50; ++i) {
    const std::string line = std::string(static_cast<size_t>(i % 7), 'b') + "\r\n";
    put(copy, line);
    model += line;
  }
  put(copy, "");
  EXPECT_EQ(shadowRead(shadow, copy, 0, 100000), model);
  // Cut short; the handle writes on where it was, behind a gap.
  ASSERT_EQ(shadow.truncate(copy, 10), 0);
  put(copy, "end");
  const std::string gapped = model.substr(0, 10) + std::string(model.size() - 10, '\0') + "end";
  EXPECT_EQ(shadowRead(shadow, copy, 0, 100000), gapped);
  // Written again from its start: over the bytes there, the rest kept.
  const host::FileHandle again = openCopy("LIB/B.$$$", false);
  put(again, "0123456789AB");
  EXPECT_EQ(shadowRead(shadow, copy, 0, 100000), "0123456789AB" + gapped.substr(12));
}

// Copies parked until their parse stay in memory while all parked fit the
// bound; one that does not is spilled whole (here into a directory that
// cannot take it, so that the spill is seen), and a removed one makes room.
// Spilled or held, each reads back as written.
TEST(ShadowPark, ParkedCopiesStayHeldWithinTheBoundAndSpillBeyondIt) {
  TempDir dir;
  for (const bool spillable : {false, true}) {
    SCOPED_TRACE(spillable ? "spillable" : "no spill");
    MemoryFileSystem real;
    const std::string spillTo = spillable ? dir.path().string() : (dir.path() / "none").string();
    host::ShadowFileSystem shadow(real, "COMMAND.DAT", 1 << 20, spillTo, 100);
    const auto copy = [&](const std::string& path, char fill, size_t count) {
      const host::IoResult opened = shadow.openWrite(path, true, host::LinkPolicy::follow, 0644);
      EXPECT_EQ(opened.error, 0);
      const std::string bytes(count, fill);
      const auto file = static_cast<host::FileHandle>(opened.value);
      EXPECT_EQ(shadow.write(file, reinterpret_cast<const uint8_t*>(bytes.data()), count).error, 0);
      EXPECT_EQ(shadow.close(file), 0);
    };
    const auto readBack = [&](const std::string& path) {
      const host::IoResult opened = shadow.openRead(path, host::LinkPolicy::follow);
      EXPECT_EQ(opened.error, 0);
      const auto file = static_cast<host::FileHandle>(opened.value);
      const std::string bytes = shadowRead(shadow, file, 0, 1000);
      shadow.close(file);
      return bytes;
    };
    copy("LIB/A.$$$", 'a', 60);
    copy("LIB/B.$$$", 'b', 60);
    copy("LIB/C.$$$", 'c', 30);
    EXPECT_EQ(shadow.park("LIB/A.$$$"), 0);
    EXPECT_EQ(shadow.park("LIB/B.$$$"), spillable ? 0 : ENOENT);
    EXPECT_EQ(shadow.park("LIB/C.$$$"), 0);
    EXPECT_EQ(readBack("LIB/A.$$$"), std::string(60, 'a'));
    EXPECT_EQ(readBack("LIB/B.$$$"), std::string(60, 'b'));
    EXPECT_EQ(readBack("LIB/C.$$$"), std::string(30, 'c'));
    EXPECT_EQ(shadow.remove("LIB/A.$$$"), 0);
    copy("LIB/D.$$$", 'd', 70);
    EXPECT_EQ(shadow.park("LIB/D.$$$"), 0);
    EXPECT_EQ(readBack("LIB/D.$$$"), std::string(70, 'd'));
    EXPECT_EQ(readBack("LIB/B.$$$"), std::string(60, 'b'));
  }
}

// Many sources wait for their parse, the line tables of the later ones in
// a temporary file: each finding still has its own source's position.
TEST(CheckKeptSources, ThoseInATemporaryFileKeepTheirPositions) {
  MemoryFileSystem library;
  std::string expected;
  for (int i = 0; i < 120; ++i) {
    std::string source = "; source " + std::to_string(i) + "\r\n";
    for (int line = 0; line < i % 5; ++line) source += "; more\r\n";
    source += "COMMAND,C" + std::to_string(i) + ",x\r\nPARAMS,integer,NULL\r\nNEEDS,NULL\r\n";
    source += "BEGIN_ASM\r\n  NOP\r\nEND_ASM\r\n";
    char name[16];
    std::snprintf(name, sizeof name, "S%03d", i);
    library.addFile(std::string("LIB/") + name + ".TXT", source);
    expected += std::string("LIB/") + name + ".TXT:" + std::to_string(3 + i % 5) + ":8: ";
  }
  ReportSink report;
  EXPECT_EQ(checkWithSink(library, report), builder::checkSound);
  std::string found;
  for (size_t at = 0; at < report.kept.size();) {
    const size_t end = report.kept.find('\n', at);
    const std::string line = report.kept.substr(at, end - at);
    if (line.find("word-case") != std::string::npos) found += line.substr(0, line.find(' ') + 1);
    at = end == std::string::npos ? report.kept.size() : end + 1;
  }
  EXPECT_EQ(found, expected);
}

// A source that cannot be read is where a build stops, when it is the first
// source a build fails at: the note says so of its refusal.
TEST(CheckReport, AnUnreadableSourceIsMarkedWhereTheBuildStops) {
  MemoryFileSystem library;
  library.addFile("LIB/A.TXT", "COMMAND,F,x\r\n");
  std::string types;
  for (int i = 0; i < 17; ++i) types += "INTEGER,";
  library.addFile("LIB/B.TXT", "COMMAND,G,x\r\nPARAMS," + types + "NULL\r\n");
  FaultFileSystem files(library);
  files.inject({FsCall::openRead, 1, true, EIO, {}, "LIB/A.TXT"});
  ReportSink report;
  EXPECT_EQ(checkWithSink(files, report), builder::checkFound);
  const std::vector<std::string> lines = linesOf(report.kept);
  ASSERT_EQ(lines.size(), 4u) << report.kept;
  EXPECT_EQ(lines[0], "LIB/A.TXT: error: Input/output error [code 57]");
  EXPECT_TRUE(lines[1].starts_with("LIB/B.TXT:2:")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("LIB/A.TXT: note: a build stops at this error")) << lines[2];
}

// A spill that cannot be made is the writer's failure, with its reason.
TEST(ShadowSpill, ARefusedSpillIsAFailedWrite) {
  TempDir dir;
  MemoryFileSystem real;
  host::ShadowFileSystem shadow(real, "COMMAND.DAT", 8, (dir.path() / "none").string());
  const host::IoResult opened = shadow.openWrite("LIB/A.$$$", true, host::LinkPolicy::follow, 0644);
  ASSERT_EQ(opened.error, 0);
  const auto file = static_cast<host::FileHandle>(opened.value);
  const std::string bytes = "COMMAND,F,x\r\n";
  const host::IoResult wrote =
      shadow.write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(wrote.error, ENOENT);
}

// Records behind the first block come back from the temporary file as they
// went in, by index and by search.
TEST(LineRecords, RecordsInTheTemporaryFileReadBackAndSearch) {
  // Parked, the records lie in a file shared with others parked before.
  for (const bool parked : {false, true}) {
    SCOPED_TRACE(parked ? "parked" : "held");
    builder::SpillFile shared;
    builder::LineRecords<uint64_t> before;
    before.push_back(99);
    before.push_back(100);
    builder::LineRecords<uint64_t> records(1);
    std::vector<uint64_t> model;
    const size_t count = builder::LineRecords<uint64_t>::blockRecords * 3 + 77;
    for (size_t i = 0; i < count; ++i) {
      records.push_back(3 * i + 1);
      model.push_back(3 * i + 1);
    }
    if (parked) {
      before.park(shared);
      records.park(shared);
      EXPECT_EQ(records.heldBytes(), 0u);
      EXPECT_EQ(before[1], 100u);
    }
    ASSERT_EQ(records.size(), model.size());
    for (size_t i = 0; i < count; i += 997) EXPECT_EQ(records[i], model[i]) << i;
    EXPECT_EQ(records.back(), model.back());
    for (const uint64_t key :
         {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{4096 * 3}, uint64_t{4096 * 3 + 1},
          uint64_t{30000}, model.back(), model.back() + 5}) {
      const auto expected =
          static_cast<size_t>(std::upper_bound(model.begin(), model.end(), key) - model.begin());
      EXPECT_EQ(records.upperBound(key, std::less<>()), expected) << key;
    }
    records.clear();
    EXPECT_TRUE(records.empty());
    records.push_back(5);
    EXPECT_EQ(records[0], 5u);
  }
}

// The look at a source's raw bytes is the same however its reading splits
// them: fed a byte at a time (through the scan's own buffer) or in blocks
// scanned where they lie, with CR LF, UTF-8 sequences and the byte order
// mark across the junctions.
TEST(RawSourceScan, BlocksOfAnySizeGiveWhatBytesOneByOneGive) {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 60; ++i) {
    text += std::string(static_cast<size_t>(i % 9), 'a');
    text += i % 4 == 0 ? "\r\n" : i % 4 == 1 ? "\n" : i % 4 == 2 ? "\r" : "\xC3\xA9";
  }
  text += "\x1A tail \r\n x";
  const auto look = [](const std::string& bytes, size_t block) {
    builder::RawSource raw;
    builder::RawSourceScan scan;
    scan.restart(raw);
    for (size_t at = 0; at < bytes.size(); at += block) {
      const std::string piece = bytes.substr(at, block);
      scan.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    }
    scan.finish();
    std::vector<uint64_t> starts;
    for (size_t i = 0; i < raw.lineStarts.size(); ++i) starts.push_back(raw.lineStarts[i]);
    return std::make_tuple(raw.size, starts, raw.crLfEnds, raw.lfEnds, raw.crEnds, raw.firstCrLf,
                           raw.firstLf, raw.firstCr, raw.byteOrderMark, raw.hasUtf8, raw.firstUtf8,
                           raw.firstUtf8Bytes, raw.hasCtrlZ, raw.ctrlZ, raw.textAfterCtrlZ);
  };
  for (const std::string& bytes : {text, text.substr(3), text.substr(0, 40)}) {
    const auto expected = look(bytes, 1);
    // 45 line ends in the text, and none counted after its Ctrl-Z.
    if (bytes.size() > 40) {
      EXPECT_EQ(std::get<1>(expected).size(), 46u);
    }
    for (const size_t block :
         {size_t{6}, size_t{7}, size_t{8}, size_t{13}, size_t{100}, bytes.size()}) {
      EXPECT_EQ(look(bytes, block), expected) << block;
    }
  }
}

// A kept line's source start is kept as its distance from its copy start;
// one too far for that (in a source of gigabytes) is kept apart, and both
// give back the offsets they were given.
TEST(CopyMap, SourceStartsNearAndFarFromTheCopyGiveTheirOffsets) {
  builder::CopyMap copy;
  const uint64_t far = uint64_t{5} << 32;
  const std::vector<uint64_t> starts = {3, 40, far, far + 100, 200, far * 2, far * 2 + 9};
  for (const uint64_t start : starts) copy.addKeptText(start, "ABCDEF");
  for (size_t i = 0; i < starts.size(); ++i) {
    const builder::CopyMap::KeptText kept = copy.keptText(static_cast<int>(i));
    EXPECT_EQ(kept.copyStart, i * 8) << i;
    EXPECT_EQ(kept.sourceStart, starts[i]) << i;
    EXPECT_EQ(copy.sourceOffset(i * 8 + 4), starts[i] + 4) << i;
  }
}

TEST(LineRecords, ARefusedTemporaryFileRaisesItsFailure) {
  const char* const before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TMPDIR", "/nonexistent-directory", 1);
  builder::LineRecords<uint64_t> records(0);
  bool raised = false;
  try {
    for (size_t i = 0; i < builder::LineRecords<uint64_t>::blockRecords; ++i) records.push_back(i);
  } catch (const base::RunError& failure) {
    raised = true;
    EXPECT_EQ(failure.code, host::systemFailureCode(ENOENT));
    EXPECT_EQ(failure.detail.path, "/nonexistent-directory");
  }
  if (before != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(raised);
}

// Needs held until a source's end come back in the order they were held,
// those beyond the bound from the temporary file, each name whole.
TEST(HeldNeeds, NamesComeBackInOrderAlsoFromTheTemporaryFile) {
  builder::HeldNeeds held;
  std::vector<std::pair<uint64_t, std::string>> model;
  for (int i = 0; i < 6000; ++i) {
    std::string name = "N" + std::to_string(i) + std::string(static_cast<size_t>(i % 29), ',');
    if (i % 1000 == 7) name.assign(static_cast<size_t>(i), '\0');
    if (i == 11) name.clear();
    held.push_back(uint64_t(i) * 40, name);
    model.emplace_back(uint64_t(i) * 40, name);
  }
  std::vector<std::pair<uint64_t, std::string>> out;
  const auto collect = [&](uint64_t start, std::string_view name) {
    out.emplace_back(start, std::string(name));
  };
  held.drain(collect);
  EXPECT_TRUE(out == model);
  out.clear();
  held.drain(collect);
  EXPECT_TRUE(out.empty()) << "each is handed out once";
  held.push_back(5, "AGAIN");
  held.drain(collect);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::make_pair(uint64_t{5}, std::string("AGAIN")));
}

// Findings beyond the bound go to the temporary file in sorted batches,
// merged in more than one round when there are many: they come out by
// position, those of one position in the order they were made, whole.
TEST(Findings, ManyFindingsComeOutByPositionAsTheyWereMade) {
  for (const size_t held : {size_t{2}, size_t{1000}}) {
    SCOPED_TRACE(held);
    builder::Findings findings(held);
    std::vector<builder::Diagnostic> model;
    for (int i = 0; i < 400; ++i) {
      builder::Diagnostic d;
      d.error = i % 7 == 0;
      d.code = static_cast<base::FailureCode>(i % 13);
      d.path = "LIB/T.TXT";
      d.otherPath = i % 5 == 0 ? "LIB/U.TXT" : "";
      d.position = {(i * 37) % 50 + 1, (i * 11) % 3 + 1};
      d.text = "finding " + std::to_string(i) + std::string(static_cast<size_t>(i % 9), ',');
      d.name = i % 2 == 0 ? "word-case" : "";
      if (i % 3 == 0) d.fix = builder::SourceEdit{uint64_t(i), uint64_t(i) + 2, "NULL"};
      d.stopsBuild = i % 11 == 0;
      findings.push_back(d);
      model.push_back(d);
    }
    std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
      return std::tie(a.position.line, a.position.column) <
             std::tie(b.position.line, b.position.column);
    });
    std::vector<builder::Diagnostic> out;
    findings.drain([&](builder::Diagnostic& d) { out.push_back(d); });
    ASSERT_EQ(out.size(), model.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].text, model[i].text) << i;
      EXPECT_EQ(diagnosticLine(out[i]), diagnosticLine(model[i])) << i;
      EXPECT_EQ(out[i].error, model[i].error);
      EXPECT_EQ(out[i].stopsBuild, model[i].stopsBuild);
      EXPECT_EQ(out[i].otherPath, model[i].otherPath);
      ASSERT_EQ(out[i].fix.has_value(), model[i].fix.has_value());
      if (out[i].fix) {
        EXPECT_EQ(out[i].fix->begin, model[i].fix->begin);
        EXPECT_EQ(out[i].fix->end, model[i].fix->end);
        EXPECT_EQ(out[i].fix->text, model[i].fix->text);
      }
    }
    size_t left = 0;
    findings.drain([&](builder::Diagnostic&) { ++left; });
    EXPECT_EQ(left, 0u);
  }
}

// A finding on each of 300,000 lines, turned off: the check holds none of
// them longer than a batch.
// Sixty sources of 600 kB and a megabyte of names: their copies and line
// tables wait for the parse, held up to their bounds and in temporary files
// beyond them, and the check stays under 32 MiB with its findings in place.
TEST_F(CheckMemory, SourcesWaitingForTheirParseStayWithinTheBound) {
  for (int s = 0; s < 60; ++s) {
    std::string body;
    for (int c = 0; c < 50; ++c) {
      const int number = s * 50 + c;
      body += "COMMAND,N" + std::to_string(number) + std::string(300, 'X') +
              ",x\r\nPARAMS,INTEGER,NULL\r\nNEEDS,NULL\r\nBEGIN_ASM\r\n";
      for (int line = 0; line < 450; ++line) {
        body += "  MOV AX," + std::to_string(line) + " ; comment " + std::to_string(line) + "\r\n";
      }
      body += "END_ASM\r\n";
    }
    char name[16];
    std::snprintf(name, sizeof name, "S%03d.TXT", s);
    writeRepeated(work / "LIB" / name, body, "", 0, s == 59 ? "PARAMS,integer,NULL\r\n" : "");
  }
  const MeasuredRun check = measuredRun(work, {"--check"}, errors);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(dir.read("errors"),
            "LIB/S059.TXT:22751:8: warning: 'integer' gives the type 'other': INTEGER counts "
            "only in capitals; write INTEGER [word-case]\n0 errors, 1 warning in 60 sources\n");
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);
}

// A thousand sources whose cleaning fails (lines that end in LF alone,
// read as one line too long): their line tables wait for their findings
// within the same bound as those of the sources that are parsed.
TEST_F(CheckMemory, SourcesWhoseCleaningFailsStayWithinTheBound) {
  for (int s = 0; s < 1000; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "S%04d.TXT", s);
    writeRepeated(work / "LIB" / name, "COMMAND,F" + std::to_string(s) + ",x\n", "  MOV AX,1\n",
                  4000, "");
  }
  const MeasuredRun check = measuredRun(work, {"--check"}, errors);
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(dir.read("errors").ends_with("1000 errors, 1000 warnings in 1000 sources\n"));
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);
}

TEST_F(CheckMemory, ManyFindingsAreNeverHeldAtOnce) {
  writeRepeated(work / "LIB" / "W.TXT", "COMMAND,F,x\r\n", "PARAMS ,NULL\r\n", 300'000, "");
  const MeasuredRun check = measuredRun(work, {"--check", "-Wno-space-before-comma"}, errors);
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(dir.read("errors"),
            "LIB/W.TXT:2:9: warning: 'NULL' is no section keyword: the build skips it "
            "[unknown-keyword]\n0 errors, 1 warning in 1 source\n");
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);
}

}  // namespace
