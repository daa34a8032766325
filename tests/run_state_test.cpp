// A run's state has one owner and goes with it: a build stopped by a failure
// leaves nothing behind in the process, so the next build in the same
// process gives exactly what a fresh process gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;

// Stopped with 62 in its second source, while the parser holds a pending
// command with full lists and an assembly text, after the tables, the
// listings and the cursor have all been used.
const FileSet stoppedLibrary = {
    {"LIB/FIRST.TXT",
     "COMMAND,ONE,x\r\nPARAMS,INTEGER,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,NULL\r\n"
     "NEEDS,ONE,TWO,ONE,TWO,ONE,TWO,ONE,TWO,ONE,TWO,ONE,TWO,ONE,TWO,ONE,TWO,NULL\r\n"
     "BEGIN_ASM\r\n  NOP\r\nEND_ASM\r\nCOMMAND,TWO,x\r\n"},
    {"LIB/SECOND.TXT", "COMMAND,THREE,x\r\nBEGIN_ASM\r\n  RET\r\nEND_ASM\r\nPARAMS,WORD,INTEGER"},
};

// Commands whose records hold fewer elements than the stopped run's did, so
// that anything kept from it would show behind their end markers.
const FileSet laterLibrary = {
    {"LIB/A.TXT",
     "COMMAND,AONE,x\r\nPARAMS,INTEGER,NULL\r\nBEGIN_ASM\r\n  MOV AX,1\r\nEND_ASM\r\n"},
    {"lib/b.txt", "COMMAND,BONE,x\r\nNEEDS,AONE,NULL\r\nCOMMAND,BTWO,x\r\n"},
};

// The rows of a headless transcript, without the empty rows at its end.
std::vector<std::string> rowsOf(const std::string& transcript) {
  std::vector<std::string> rows;
  std::string row;
  for (char c : transcript) {
    if (c == '\n') {
      rows.push_back(row);
      row.clear();
    } else if (c != '\r') {
      row += c;
    }
  }
  rows.push_back(row);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> withoutTrailingEmptyRows(std::vector<std::string> rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace

TEST(RunState, ABuildAfterAStoppedOneGivesWhatAFreshProcessGives) {
  const FaultedBuild stopped = buildWithFaults(stoppedLibrary, [](FaultFileSystem&) {});
  expectFailureRow(stopped.run, 62);
  ASSERT_TRUE(stopped.products.count("COMMAND.DAT")) << "the stopped run wrote entries";

  const FaultedBuild later = buildWithFaults(laterLibrary, [](FaultFileSystem&) {});

  LibraryDirectory fresh(laterLibrary);
  const ProcessResult process = runCmdbuild(fresh.directory.path());
  EXPECT_EQ(later.run.status, process.exitStatus);
  EXPECT_EQ(later.products, buildProducts());
  EXPECT_EQ(withoutTrailingEmptyRows(later.run.rows), rowsOf(process.stderrBytes));
  EXPECT_EQ(later.run.leaveCount, 1);
  EXPECT_TRUE(later.handlesLeftOpen.empty());
}

TEST(RunState, TheSameBuildTwiceInOneProcessMakesTheSameRequests) {
  const FaultedBuild first = buildWithFaults(laterLibrary, [](FaultFileSystem&) {});
  buildWithFaults(stoppedLibrary, [](FaultFileSystem&) {});
  const FaultedBuild again = buildWithFaults(laterLibrary, [](FaultFileSystem&) {});
  ASSERT_EQ(first.requests.size(), again.requests.size());
  for (size_t i = 0; i < first.requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first.requests[i].kind, again.requests[i].kind);
    EXPECT_EQ(first.requests[i].path, again.requests[i].path);
    EXPECT_EQ(first.requests[i].count, again.requests[i].count);
  }
  EXPECT_EQ(first.products, again.products);
  EXPECT_EQ(first.run.rows, again.run.rows);
}
