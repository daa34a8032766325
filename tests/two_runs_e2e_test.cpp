// Two runs in one directory, through the real binary: a run holds an
// exclusive lock on its working directory from the scan to its end, so a
// second run stops in the scan with 70 and touches nothing of the first's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/failure_account.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Holds an exclusive flock on a directory, as a run of the tool does, for
// the lifetime of the object.
class DirectoryLock {
 public:
  explicit DirectoryLock(const fs::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// The last row of the transcript, the account after it left out.
std::string lastRow(const std::string& output) {
  std::string rows = withoutAccount(output);
  while (!rows.empty() && rows.back() == '\n') rows.pop_back();
  return rows.substr(rows.rfind('\n') + 1);
}

// A run that stops in the scan shows nothing but its failure row.
void expectStoppedInTheScan(const ProcessResult& run) {
  EXPECT_EQ(run.exitStatus, 70);
  EXPECT_TRUE(isFailureRow(lastRow(run.stderrBytes), 70)) << run.stderrBytes;
  EXPECT_EQ(run.stderrBytes.find("Preprocessing"), std::string::npos) << run.stderrBytes;
}

// 1,000 sources of three commands each, their needs across sources: large
// enough that two runs started together overlap.
void writeLargeLibrary(const TempDir& dir) {
  for (int s = 0; s < 1000; ++s) {
    std::string source = "; source " + std::to_string(s) + "\r\n";
    for (int c = 0; c < 3; ++c) {
      source += "COMMAND,C" + std::to_string(s) + "_" + std::to_string(c) + ",x\r\n" +
                "PARAMS,INTEGER,WORD,NULL\r\nNEEDS,C" + std::to_string((s * 7) % 1000) +
                "_0,NULL\r\nBEGIN_ASM\r\n  MOV AX," + std::to_string(c) +
                "   ; a comment\r\n  RET\r\nEND_ASM\r\n\r\n";
    }
    dir.write("LIB/S" + std::to_string(s) + ".TXT", source);
  }
}

}  // namespace

TEST(TwoRuns, ALockHeldOnTheDirectoryStopsTheRunInTheScanWith70) {
  TempDir dir;
  dir.write("LIB/A.TXT", "COMMAND,A,x\r\n");
  dir.write("LIB/A.$$$", "a copy the other run is writing");
  dir.write("COMMAND.DAT", "the other run's database");
  const auto before = treeBelow(dir.path());
  {
    DirectoryLock other(dir.path());
    ASSERT_TRUE(other.locked());
    expectStoppedInTheScan(runCmdbuild(dir.path()));
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
  // The lock was the only obstacle.
  const ProcessResult alone = runCmdbuild(dir.path());
  EXPECT_EQ(alone.exitStatus, 0) << alone.stderrBytes;
  EXPECT_FALSE(dir.exists("LIB/A.$$$"));
}

TEST(TwoRuns, StartedTogetherOneCompletesAndTheOtherStopsWith70) {
  TempDir lone;
  writeLargeLibrary(lone);
  const ProcessResult loneRun = runCmdbuild(lone.path());
  ASSERT_EQ(loneRun.exitStatus, 0) << loneRun.stderrBytes;
  const std::string loneDatabase = lone.read("COMMAND.DAT");

  TempDir dir;
  writeLargeLibrary(dir);
  const auto sources = treeBelow(dir.path());
  HeadlessProcess first(CMDBUILD_BINARY, {}, dir.path());
  HeadlessProcess second(CMDBUILD_BINARY, {}, dir.path());
  const ProcessResult runs[] = {first.finish(), second.finish()};

  const int completed = runs[0].exitStatus == 0 ? 0 : 1;
  const ProcessResult& winner = runs[completed];
  const ProcessResult& loser = runs[1 - completed];
  ASSERT_EQ(winner.exitStatus, 0) << winner.stderrBytes;
  expectStoppedInTheScan(loser);
  EXPECT_EQ(winner.stderrBytes, loneRun.stderrBytes);
  // The complete run's files, as a lone run leaves them: the database, no
  // copy, the sources as they were.
  auto expected = sources;
  expected["COMMAND.DAT"] = "file: " + loneDatabase;
  EXPECT_TRUE(treeBelow(dir.path()) == expected) << "the directory differs from a lone run's";
  const ProcessResult check = runHeadless(CMDDUMP_BINARY, {"--check"}, dir.path());
  EXPECT_EQ(check.exitStatus, 0) << check.stderrBytes;
}
