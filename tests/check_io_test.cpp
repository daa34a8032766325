// The checker's own requests: a report that standard error refuses and a
// source whose reading the system refuses each fail the check, never give an
// empty or a shifted report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "builder/check.h"
#include "builder/check_options.h"
#include "builder/driver.h"
#include "support/descriptor_run.h"
#include "support/fault_file_system.h"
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

int checkWithSink(host::FileSystem& files, ReportSink& report) {
  sink = &report;
  host::Host host = heapHost(&files);
  host.writeStandardError = writeToSink;
  const builder::CheckOptions options;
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
      EXPECT_TRUE(files.openHandles().empty());
    }
  }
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

// A source of 300 MB in one line (sparse, so that the test writes little):
// the build's failure line and the check read it a block at a time and
// never hold it.
TEST(CheckMemory, AHugeOneLineSourceIsNeverHeldWhole) {
#if defined(CMDBUILD_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime holds memory of its own";
#endif
  TempDir dir;
  dir.write("work/LIB/T.TXT", "COMMAND,F,x,");
  fs::resize_file(dir.path() / "work" / "LIB" / "T.TXT", 300u * 1000 * 1000);
  const std::string account = "LIB/T.TXT:1:1: error: a line longer than 32,750 bytes [code 15]\n";
  const fs::path errors = dir.path() / "errors";
  const MeasuredRun build = measuredRun(dir.path() / "work", {}, errors);
  EXPECT_EQ(build.status, 15);
  EXPECT_TRUE(dir.read("errors").ends_with(account)) << dir.read("errors");
  EXPECT_GT(build.peakKibibytes, 0);
  EXPECT_LE(build.peakKibibytes, 32 * 1024);
  const MeasuredRun check = measuredRun(dir.path() / "work", {"--check"}, errors);
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dir.read("errors"), account + "1 error, 0 warnings in 1 source\n");
  EXPECT_GT(check.peakKibibytes, 0);
  EXPECT_LE(check.peakKibibytes, 32 * 1024);
}

}  // namespace
