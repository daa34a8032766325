// The checker's own requests: a report that standard error refuses and a
// source whose reading the system refuses each fail the check, never give an
// empty or a shifted report.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "builder/check.h"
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

int checkWithSink(host::FileSystem& files, ReportSink& report, bool strict = false) {
  sink = &report;
  host::Host host = heapHost(&files);
  host.writeStandardError = writeToSink;
  const int status = builder::runCheckProgram(host, strict);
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

}  // namespace
