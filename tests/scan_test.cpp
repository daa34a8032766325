// The library scan in-process: over the real file system behind the
// fault-injecting one (a library that cannot be read must not look empty),
// and over an in-memory library that lists its entries in the order they
// were made (the sources still come in the byte order of their names).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builder/passes.h"
#include "builder/tables.h"
#include "support/database_bytes.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/test_run.h"
#include "support/whole_build.h"

using namespace testing_support;

namespace {

// A run over the sandbox: its tables start empty.
struct ScanRun {
  FileSandbox sandbox;
};

// A run over an in-memory library.
struct MemoryScanRun {
  MemoryFileSystem files;
  TestRun run{&files};
};

std::vector<std::string> baseNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= builder::tables().fileCount; ++i) {
    names.emplace_back(builder::tables().LibraryFiles[i].view());
  }
  return names;
}

std::vector<std::string> listedNames(MemoryFileSystem& files, const std::string& directory) {
  std::vector<host::DirectoryEntry> entries;
  EXPECT_EQ(files.listDirectory(directory, false, entries), 0);
  std::vector<std::string> names;
  for (const host::DirectoryEntry& entry : entries) names.push_back(entry.name);
  return names;
}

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

// Leaving a source out whose status the system refused would build a
// database without it and report success: only an entry that is not there
// (ENOENT, ELOOP, ENOTDIR, which the host leaves out itself) is no source.
TEST(Scan, ARefusedStatusOfASourceStopsTheScanNamingIt) {
  struct Case {
    int error;
    int code;
  } cases[] = {{EIO, 57}, {EACCES, 75}, {ESTALE, 75}, {ENOMEM, 7}};
  for (const Case& c : cases) {
    ScanRun run;
    run.sandbox.directory.write("LIB/A.TXT", "COMMAND,A,x\r\n");
    run.sandbox.directory.write("LIB/B.TXT", "COMMAND,B,x\r\n");
    run.sandbox.files.refuseEntryStatus("B.TXT", c.error);
    try {
      builder::scanLibrary();
      ADD_FAILURE() << "the scan went on past " << std::strerror(c.error);
    } catch (const base::RunError& failure) {
      EXPECT_EQ(failure.code, c.code) << std::strerror(c.error);
      EXPECT_EQ(failure.detail.path, "LIB/B.TXT");
      EXPECT_EQ(failure.detail.systemError, c.error);
    }
  }
}

TEST(Scan, ARefusedStatusOfAnEntryThatIsNoSourceChangesNothing) {
  ScanRun run;
  run.sandbox.directory.write("LIB/A.TXT", "");
  run.sandbox.directory.write("LIB/A.$$$", "");
  run.sandbox.directory.write("LIB/.HIDDEN.TXT", "");
  run.sandbox.files.refuseEntryStatus("A.$$$", EIO);
  run.sandbox.files.refuseEntryStatus(".HIDDEN.TXT", EIO);
  EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), 0);
  EXPECT_EQ(baseNames(), (std::vector<std::string>{"A."}));
}

// On the real host: a link to nothing and a link to itself are not there.
TEST(Scan, BrokenAndLoopingLinksAreLeftOut) {
  ScanRun run;
  run.sandbox.directory.write("LIB/A.TXT", "");
  ASSERT_EQ(::symlink("NOWHERE.TXT", "LIB/BROKEN.TXT"), 0);
  ASSERT_EQ(::symlink("LOOP.TXT", "LIB/LOOP.TXT"), 0);
  ASSERT_EQ(::symlink("A.TXT/X", "LIB/UNDER.TXT"), 0);  // ENOTDIR
  EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), 0);
  EXPECT_EQ(baseNames(), (std::vector<std::string>{"A."}));
}

TEST(Scan, BaseNamesKeepTheDot) {
  ScanRun run;
  run.sandbox.directory.write("LIB/x.txt", "");
  run.sandbox.directory.write("LIB/ABCDEFGH.TXT", "");
  EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), 0);
  EXPECT_EQ(baseNames(), (std::vector<std::string>{"ABCDEFGH.", "x."}));
}

// As `LC_ALL=C ls` sorts: byte by byte, a byte above 0x7F after every ASCII
// one, a shorter name before a longer one that begins with it.
TEST(Scan, SourcesComeInTheByteOrderOfTheirNamesNotInListingOrder) {
  MemoryScanRun run;
  const std::vector<std::string> made = {"b.TXT", "\xe9.TXT", "Z.TXT",  "_.TXT",
                                         "A.TXT", "a2.txt",   "AB.TXT", "A B.TXT"};
  for (const std::string& name : made) run.files.addFile("LIB/" + name, "");
  ASSERT_EQ(listedNames(run.files, "LIB"), made);
  EXPECT_EQ(failureCode([] { builder::scanLibrary(); }), 0);
  EXPECT_EQ(baseNames(),
            (std::vector<std::string>{"A B.", "A.", "AB.", "Z.", "_.", "a2.", "b.", "\xe9."}));
}

// The needs are numbered by the order of the names, which follows the order
// of the sources: a library listed in any order gives the database of its
// sorted listing, and the same transcript.
TEST(Scan, EveryListingOrderGivesTheDatabaseOfTheSortedListing) {
  const std::vector<std::pair<std::string, std::string>> sorted = {
      {"LIB/A.TXT", "COMMAND,AONE,x\r\nNEEDS,CTHREE,BTWO,NULL\r\n"},
      {"LIB/B.TXT", "COMMAND,BTWO,x\r\nNEEDS,AONE,NULL\r\n"},
      {"LIB/C.TXT", "COMMAND,CTHREE,x\r\nNEEDS,BTWO,NULL\r\n"},
  };
  MemoryFileSystem inOrder;
  for (const auto& [path, bytes] : sorted) inOrder.addFile(path, bytes);
  const WholeBuildRun sortedRun = runWholeBuild(inOrder);
  ASSERT_EQ(sortedRun.status, 0);
  ASSERT_EQ(inOrder.file("COMMAND.DAT"), word(3) + entry("AONE", list({-1}), list({3, 2, -1}), "") +
                                             entry("BTWO", list({-1}), list({1, -1}), "") +
                                             entry("CTHREE", list({-1}), list({2, -1}), ""));
  for (const std::vector<int>& order : {std::vector<int>{2, 1, 0}, std::vector<int>{1, 2, 0}}) {
    MemoryFileSystem files;
    for (const int i : order) files.addFile(sorted[i].first, sorted[i].second);
    ASSERT_NE(listedNames(files, "LIB"), listedNames(inOrder, "LIB"));
    const WholeBuildRun run = runWholeBuild(files);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.file("COMMAND.DAT"), inOrder.file("COMMAND.DAT"));
    EXPECT_EQ(run.rows, sortedRun.rows);
  }
}

// The lock on the working directory, over the in-memory host: held by another
// run, it stops the scan with 70 before any file is touched; a run gives it up
// at its end, failed or complete.
TEST(Scan, ALockHeldByAnotherRunStopsTheScanWith70) {
  MemoryFileSystem files;
  files.addFile("LIB/A.TXT", "COMMAND,A,x\r\n");
  const host::IoResult other = files.lockDirectory(".");
  ASSERT_EQ(other.error, 0);
  const WholeBuildRun stopped = runWholeBuild(files);
  EXPECT_EQ(stopped.status, 70);
  expectFailureRow(stopped, 70);
  EXPECT_TRUE(files.accesses().empty());
  EXPECT_EQ(files.openHandleCount(), 1u) << "only the other run's lock";

  ASSERT_EQ(files.close(static_cast<host::FileHandle>(other.value)), 0);
  EXPECT_EQ(runWholeBuild(files).status, 0);
  EXPECT_EQ(files.openHandleCount(), 0u);
  EXPECT_EQ(files.lockDirectory(".").error, 0) << "the run gave the lock up";
}

// Which entry names the scan takes for sources: a visible name that a DOS
// path can address, ending in .TXT in any letter case.
TEST(Scan, SourceNames) {
  const struct {
    std::string name;
    bool source;
  } cases[] = {
      {"A.TXT", true},   {"a.txt", true},     {"A.tXt", true},     {"A.B.TXT", true},
      {"A B.TXT", true}, {"\xe9.TXT", true},  {"", false},         {"TXT", false},
      {".TXT", false},   {".A.TXT", false},   {"A.TX", false},     {"A.TXTX", false},
      {"A.TXT.", false}, {"ATXT", false},     {"A.T\x9aT", false}, {"A*.TXT", false},
      {"A?.TXT", false}, {"A\\B.TXT", false}, {"*.TXT", false},    {"A.TX?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::isSourceName(c.name), c.source) << c.name;
}
