// The library scan in-process, over the real file system behind the
// fault-injecting one: a library that cannot be read must not look empty.
#include <gtest/gtest.h>

#include "builder/passes.h"
#include "builder/tables.h"
#include "support/fault_file_system.h"

using namespace testing_support;

namespace {

// A run over the sandbox: its tables start empty.
struct ScanRun {
  FileSandbox sandbox;
};

}  // namespace

TEST(Scan, RefusedListingStopsWithItsCode) {
  struct Case {
    FsCall refused;
    int error;
    int code;
  } cases[] = {
      {FsCall::listDirectory, EACCES, 75},
      {FsCall::listDirectory, EIO, 57},
      {FsCall::listDirectory, EMFILE, 67},
      {FsCall::probe, EACCES, 75},
  };
  for (const Case& c : cases) {
    ScanRun run;
    run.sandbox.directory.write("LIB/A.TXT", "COMMAND,A,x\r\n");
    run.sandbox.files.failEvery(c.refused, c.error);
    EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), c.code) << callName(c.refused);
    EXPECT_EQ(builder::tables().fileCount, 0);
  }
}

TEST(Scan, BaseNamesKeepTheDot) {
  ScanRun run;
  run.sandbox.directory.write("LIB/ABCDEFGH.TXT", "");
  run.sandbox.directory.write("LIB/x.txt", "");
  EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), 0);
  ASSERT_EQ(builder::tables().fileCount, 2);
  std::vector<std::string> names;
  for (int i = 1; i <= builder::tables().fileCount; ++i) {
    names.emplace_back(builder::tables().LibraryFiles[i].view());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ABCDEFGH.", "x."}));
}
