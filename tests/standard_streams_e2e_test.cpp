// The real binaries with standard descriptors closed or refusing writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/descriptor_run.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Kind = StandardDescriptor::Kind;

const StandardDescriptor captured = StandardDescriptor::captured();
const StandardDescriptor closed = StandardDescriptor::closed();

void copyExampleLibrary(const TempDir& dir) {
  fs::copy(fs::path(CMDBUILD_SOURCE_DIR) / "examples", dir.path(), fs::copy_options::recursive);
}

std::string describe(const StandardDescriptors& descriptors) {
  std::string closedOnes;
  for (size_t fd = 0; fd < descriptors.size(); ++fd) {
    if (descriptors[fd].kind == Kind::closed) closedOnes += " " + std::to_string(fd);
  }
  return "closed:" + closedOnes;
}

// A run with some of its standard descriptors closed builds what a run with
// all of them open builds, and no transcript row reaches the database.
TEST(ClosedStandardDescriptors, BuildTheSameDatabase) {
  TempDir reference;
  copyExampleLibrary(reference);
  const ProcessResult normal =
      runWithDescriptors(CMDBUILD_BINARY, {}, reference.path(), {captured, captured, captured});
  ASSERT_EQ(normal.exitStatus, 0) << normal.stderrBytes;
  const std::string database = reference.read("COMMAND.DAT");

  const StandardDescriptors cases[] = {
      {captured, captured, closed},
      {closed, captured, captured},
      {captured, closed, captured},
      {closed, closed, closed},
  };
  for (const StandardDescriptors& descriptors : cases) {
    SCOPED_TRACE(describe(descriptors));
    TempDir dir;
    copyExampleLibrary(dir);
    const ProcessResult run = runWithDescriptors(CMDBUILD_BINARY, {}, dir.path(), descriptors);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.termSignal, 0);
    const std::string built = dir.read("COMMAND.DAT");
    EXPECT_EQ(built.find("Processing"), std::string::npos) << "the transcript is in the database";
    EXPECT_EQ(built, database);
    if (descriptors[2].kind == Kind::captured) {
      EXPECT_EQ(run.stderrBytes, normal.stderrBytes);
    }
  }
}

// With standard output closed the report goes nowhere, as into /dev/null;
// it must not go to the database, opened in its place, which refuses it.
TEST(ClosedStandardDescriptors, DumpReportsIntoNowhere) {
  TempDir dir;
  copyExampleLibrary(dir);
  ASSERT_EQ(runWithDescriptors(CMDBUILD_BINARY, {}, dir.path(), {captured, captured, captured})
                .exitStatus,
            0);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--json"}}) {
    const ProcessResult run =
        runWithDescriptors(CMDDUMP_BINARY, arguments, dir.path(), {captured, closed, captured});
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    EXPECT_EQ(run.stderrBytes, "");
  }
}

// An answer that standard output refuses is a failure with a message, as a
// write error is in any command-line program.
TEST(RefusedStandardOutput, HelpAndVersionFailWithAMessage) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const StandardDescriptor full = StandardDescriptor::onPath("/dev/full");
  struct Case {
    const char* program;
    const char* argument;
    const char* message;
  };
  for (const Case& c : {Case{CMDBUILD_BINARY, "--help", "cmdbuild: "},
                        Case{CMDBUILD_BINARY, "--version", "cmdbuild: "},
                        Case{CMDDUMP_BINARY, "--help", "cmddump: "},
                        Case{CMDDUMP_BINARY, "--version", "cmddump: "}}) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argument);
    TempDir dir;
    const ProcessResult answered =
        runWithDescriptors(c.program, {c.argument}, dir.path(), {captured, captured, captured});
    EXPECT_EQ(answered.exitStatus, 0);
    const ProcessResult refused =
        runWithDescriptors(c.program, {c.argument}, dir.path(), {captured, full, captured});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.stderrBytes,
              std::string(c.message) + "cannot write the output: No space left on device\n");
  }
}

}  // namespace
