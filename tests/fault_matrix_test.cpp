// The fault matrix of a whole build: every kind of request the tool makes of
// the file system, refused in each way it can be refused, in-process over the
// real file system; then the causes Linux can give for real, through the
// binary, headless and at a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/failure_account.h"
#include "support/fault_file_system.h"
#include "support/limited_run.h"
#include "support/pty.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Two sources; X.TXT spans two read blocks, and so does its copy.
const FileSet matrixLibrary = {
    {"LIB/A.TXT", "; the other source\r\nCOMMAND,AONE,x\r\nBEGIN_ASM\r\n  MOV AX,1\r\nEND_ASM\r\n"},
    {"LIB/X.TXT",
     "; the source the matrix refuses requests on\r\n"
     "COMMAND,XFIRST,x   ; first\r\nPARAMS,INTEGER,WORD,NULL\r\n\r\n"
     "NEEDS,AONE,XSECOND,NULL\r\nBEGIN_ASM\r\n  PUSH AX\r\n  POP BX\r\nEND_ASM\r\n"
     "COMMAND,XSECOND,x\r\nBEGIN_ASM\r\n  RET\r\nEND_ASM\r\n"},
};

const char* const library = "LIB";
const char* const source = "LIB/X.TXT";
const char* const copy = "LIB/X.$$$";
const char* const database = "COMMAND.DAT";

// The nth request of a kind on a file (counted among the requests of that
// kind on that file), refused with an errno.
Fault refuse(FsCall kind, const char* path, int nth, int error) {
  return {kind, nth, false, error, {}, path};
}

// The nth write to a file, of which the system takes only `accepted` bytes.
Fault shortWrite(const char* path, int nth, size_t accepted) {
  return {FsCall::write, nth, false, 0, accepted, path};
}

struct MatrixRow {
  const char* request;  // what the tool asks for
  const char* refusal;  // how the system answers
  std::vector<Fault> faults;
  int status;  // 0: the refusal ends nothing, the build completes
};

std::string rowName(const MatrixRow& row) { return std::string(row.request) + "_" + row.refusal; }

void PrintTo(const MatrixRow& row, std::ostream* out) { *out << rowName(row); }

// One row per (request, refusal). The codes are those of the host's errno
// table: ENOENT 53 (76 for a directory missing on the way or at creation),
// ENOTDIR 76, EACCES 75, EROFS and EAGAIN 70, EIO 57, EMFILE 67, ENOSPC 61,
// and 61 for a write the system takes only in part.
const MatrixRow matrixRows[] = {
    // The lock on the working directory: held by another run, refused, or
    // not kept by the file system (the run goes on without it); and given
    // up at the end.
    {"LockWorkingDirectory", "EAGAIN", {refuse(FsCall::lockDirectory, ".", 1, EAGAIN)}, 70},
    {"LockWorkingDirectory", "EACCES", {refuse(FsCall::lockDirectory, ".", 1, EACCES)}, 75},
    {"LockWorkingDirectory", "ENOLCK", {refuse(FsCall::lockDirectory, ".", 1, ENOLCK)}, 0},
    {"LockWorkingDirectory", "EOPNOTSUPP", {refuse(FsCall::lockDirectory, ".", 1, EOPNOTSUPP)}, 0},
    {"ReleaseTheLock", "EIO", {refuse(FsCall::close, ".", 1, EIO)}, 0},
    // Looking up LIB on the way to a source, and listing it in the scan.
    {"LookUpLibrary", "ENOTDIR", {refuse(FsCall::probe, library, 2, ENOTDIR)}, 76},
    {"LookUpLibrary", "EACCES", {refuse(FsCall::probe, library, 2, EACCES)}, 75},
    {"LookUpLibrary", "EIO", {refuse(FsCall::probe, library, 2, EIO)}, 57},
    {"LibraryGoneOnTheWay",
     "ENOENT",
     {refuse(FsCall::probe, library, 2, ENOENT), refuse(FsCall::listDirectory, ".", 1, ENOENT)},
     76},
    {"ListLibrary", "EACCES", {refuse(FsCall::listDirectory, library, 1, EACCES)}, 75},
    {"ListLibrary", "EIO", {refuse(FsCall::listDirectory, library, 1, EIO)}, 57},
    {"ListLibrary", "EMFILE", {refuse(FsCall::listDirectory, library, 1, EMFILE)}, 67},
    // The cleaning pass: the source.
    {"OpenSource", "ENOENT", {refuse(FsCall::openRead, source, 1, ENOENT)}, 53},
    {"OpenSource", "ENOTDIR", {refuse(FsCall::openRead, source, 1, ENOTDIR)}, 76},
    {"OpenSource", "EACCES", {refuse(FsCall::openRead, source, 1, EACCES)}, 75},
    {"OpenSource", "EIO", {refuse(FsCall::openRead, source, 1, EIO)}, 57},
    {"OpenSource", "EMFILE", {refuse(FsCall::openRead, source, 1, EMFILE)}, 67},
    {"ReadSourceFirstBlock", "EIO", {refuse(FsCall::readAt, source, 1, EIO)}, 57},
    {"ReadSourceLaterBlock", "EIO", {refuse(FsCall::readAt, source, 2, EIO)}, 57},
    {"CloseSource", "EIO", {refuse(FsCall::close, source, 1, EIO)}, 0},
    // The cleaning pass: the copy. The first open finds no file, then the
    // source's permissions are asked for, and the second open creates it.
    {"OpenCopy", "EACCES", {refuse(FsCall::openWrite, copy, 1, EACCES)}, 75},
    {"OpenCopy", "EROFS", {refuse(FsCall::openWrite, copy, 1, EROFS)}, 70},
    {"SourcePermissionsForTheCopy", "EIO", {refuse(FsCall::permissions, source, 1, EIO)}, 57},
    {"CreateCopy", "ENOENT", {refuse(FsCall::openWrite, copy, 2, ENOENT)}, 76},
    {"CreateCopy", "ENOTDIR", {refuse(FsCall::openWrite, copy, 2, ENOTDIR)}, 76},
    {"CreateCopy", "EACCES", {refuse(FsCall::openWrite, copy, 2, EACCES)}, 75},
    {"CreateCopy", "EROFS", {refuse(FsCall::openWrite, copy, 2, EROFS)}, 70},
    {"CreateCopy", "EIO", {refuse(FsCall::openWrite, copy, 2, EIO)}, 57},
    {"CreateCopy", "EMFILE", {refuse(FsCall::openWrite, copy, 2, EMFILE)}, 67},
    {"CreateCopy", "ENOSPC", {refuse(FsCall::openWrite, copy, 2, ENOSPC)}, 61},
    // A new copy is empty and is not cut; when its length cannot be had,
    // it is cut to length 0 as any file is.
    {"LengthOfCopy", "EIO", {refuse(FsCall::size, copy, 1, EIO)}, 0},
    {"EmptyCopy",
     "EACCES",
     {refuse(FsCall::size, copy, 1, EIO), refuse(FsCall::truncate, copy, 1, EACCES)},
     75},
    {"EmptyCopy",
     "EROFS",
     {refuse(FsCall::size, copy, 1, EIO), refuse(FsCall::truncate, copy, 1, EROFS)},
     70},
    {"EmptyCopy",
     "EIO",
     {refuse(FsCall::size, copy, 1, EIO), refuse(FsCall::truncate, copy, 1, EIO)},
     57},
    {"WriteCopyLine", "ENOSPC", {refuse(FsCall::write, copy, 1, ENOSPC)}, 61},
    {"WriteCopyLine", "EIO", {refuse(FsCall::write, copy, 1, EIO)}, 57},
    {"WriteCopyLine", "EROFS", {refuse(FsCall::write, copy, 1, EROFS)}, 70},
    {"WriteCopyLine", "ShortWrite", {shortWrite(copy, 1, 5)}, 61},
    {"WriteCopyLine", "NothingWritten", {shortWrite(copy, 1, 0)}, 61},
    {"WriteCopyLineEnd", "ShortWrite", {shortWrite(copy, 2, 1)}, 61},
    {"WriteCopyAfterARefill", "ENOSPC", {refuse(FsCall::write, copy, 7, ENOSPC)}, 61},
    {"CutCopyAtClose", "EIO", {refuse(FsCall::truncate, copy, 1, EIO)}, 0},
    // Discovery and the include pass read the copy.
    {"OpenCopyInDiscovery", "ENOENT", {refuse(FsCall::openRead, copy, 1, ENOENT)}, 53},
    {"OpenCopyInDiscovery", "EACCES", {refuse(FsCall::openRead, copy, 1, EACCES)}, 75},
    {"OpenCopyInDiscovery", "EIO", {refuse(FsCall::openRead, copy, 1, EIO)}, 57},
    {"OpenCopyInDiscovery", "EMFILE", {refuse(FsCall::openRead, copy, 1, EMFILE)}, 67},
    {"ReadCopyInDiscovery", "EIO", {refuse(FsCall::readAt, copy, 2, EIO)}, 57},
    {"OpenCopyInInclude", "ENOENT", {refuse(FsCall::openRead, copy, 2, ENOENT)}, 53},
    {"OpenCopyInInclude", "EACCES", {refuse(FsCall::openRead, copy, 2, EACCES)}, 75},
    {"OpenCopyInInclude", "EIO", {refuse(FsCall::openRead, copy, 2, EIO)}, 57},
    {"OpenCopyInInclude", "EMFILE", {refuse(FsCall::openRead, copy, 2, EMFILE)}, 67},
    {"ReadCopyInInclude", "EIO", {refuse(FsCall::readAt, copy, 5, EIO)}, 57},
    // COMMAND.DAT. The first open finds no file, the second creates it.
    {"CreateDatabase", "ENOENT", {refuse(FsCall::openWrite, database, 2, ENOENT)}, 76},
    {"CreateDatabase", "EACCES", {refuse(FsCall::openWrite, database, 2, EACCES)}, 75},
    {"CreateDatabase", "EROFS", {refuse(FsCall::openWrite, database, 2, EROFS)}, 70},
    {"CreateDatabase", "EIO", {refuse(FsCall::openWrite, database, 2, EIO)}, 57},
    {"CreateDatabase", "EMFILE", {refuse(FsCall::openWrite, database, 2, EMFILE)}, 67},
    {"CreateDatabase", "ENOSPC", {refuse(FsCall::openWrite, database, 2, ENOSPC)}, 61},
    {"LengthOfDatabase", "EIO", {refuse(FsCall::size, database, 1, EIO)}, 0},
    {"EmptyDatabase",
     "EROFS",
     {refuse(FsCall::size, database, 1, EIO), refuse(FsCall::truncate, database, 1, EROFS)},
     70},
    {"EmptyDatabase",
     "EIO",
     {refuse(FsCall::size, database, 1, EIO), refuse(FsCall::truncate, database, 1, EIO)},
     57},
    {"WriteDatabaseCount", "ENOSPC", {refuse(FsCall::write, database, 1, ENOSPC)}, 61},
    {"WriteDatabaseCount", "EIO", {refuse(FsCall::write, database, 1, EIO)}, 57},
    {"WriteDatabaseCount", "ShortWrite", {shortWrite(database, 1, 1)}, 61},
    {"WriteDatabaseRecord", "ENOSPC", {refuse(FsCall::write, database, 4, ENOSPC)}, 61},
    {"WriteDatabaseRecord", "EIO", {refuse(FsCall::write, database, 4, EIO)}, 57},
    {"WriteDatabaseRecord", "EROFS", {refuse(FsCall::write, database, 4, EROFS)}, 70},
    {"WriteDatabaseRecord", "ShortWrite", {shortWrite(database, 4, 40)}, 61},
    {"WriteDatabaseLastText", "ShortWrite", {shortWrite(database, 13, 3)}, 61},
    // The deletion pass, and the end of the run.
    {"DeleteCopy", "ENOENT", {refuse(FsCall::remove, copy, 1, ENOENT)}, 53},
    {"DeleteCopy", "EACCES", {refuse(FsCall::remove, copy, 1, EACCES)}, 75},
    {"DeleteCopy", "EROFS", {refuse(FsCall::remove, copy, 1, EROFS)}, 70},
    {"DeleteCopy", "EIO", {refuse(FsCall::remove, copy, 1, EIO)}, 57},
    {"CutDatabaseAtClose", "EIO", {refuse(FsCall::truncate, database, 1, EIO)}, 0},
    {"CloseDatabase", "EIO", {refuse(FsCall::close, database, 1, EIO)}, 0},
};

class FaultMatrix : public ::testing::TestWithParam<MatrixRow> {
 protected:
  static void SetUpTestSuite() { complete_ = new CompleteBuild(completeBuild(matrixLibrary)); }
  static void TearDownTestSuite() {
    delete complete_;
    complete_ = nullptr;
  }
  static const CompleteBuild& complete() { return *complete_; }

 private:
  static inline CompleteBuild* complete_ = nullptr;
};

TEST_P(FaultMatrix, StopsWithItsCodeAndLosesNothing) {
  const MatrixRow& row = GetParam();
  const FaultedBuild build = buildWithFaults(matrixLibrary, [&](FaultFileSystem& files) {
    for (const Fault& fault : row.faults) files.inject(fault);
  });
  ASSERT_EQ(build.faultsFired, static_cast<int>(row.faults.size())) << "the request was made";
  EXPECT_EQ(build.run.status, row.status);
  if (row.status == 0) {
    EXPECT_EQ(build.run.rows, complete().untouched.run.rows);
    EXPECT_EQ(build.products, complete().untouched.products);
  } else {
    expectFailureRow(build.run, row.status);
  }
  expectNothingLost(build, complete().products);
}

INSTANTIATE_TEST_SUITE_P(Build, FaultMatrix, ::testing::ValuesIn(matrixRows),
                         [](const auto& info) { return rowName(info.param); });

// A scan whose listing finds no LIB directory: an empty library, not a failure.
TEST(FaultMatrixScan, MissingLibraryOnTheListingIsAnEmptyLibrary) {
  for (const int error : {ENOENT, ENOTDIR}) {
    SCOPED_TRACE(error);
    const FaultedBuild build = buildWithFaults(matrixLibrary, [&](FaultFileSystem& files) {
      files.inject(refuse(FsCall::listDirectory, library, 1, error));
    });
    EXPECT_EQ(build.run.status, 0);
    ASSERT_GE(build.run.rows.size(), 2u);
    EXPECT_EQ(build.run.rows[build.run.rows.size() - 2], "Found   0 commands in  0 .TXT files.");
    EXPECT_EQ(build.products, (FileSet{{"COMMAND.DAT", std::string(2, '\0')}}));
    EXPECT_TRUE(build.handlesLeftOpen.empty());
  }
}

// A copy swapped for a link between the cleaning pass and a pass that reads
// it, as another process could: the run reads nothing through it.
TEST(FaultMatrixCopies, CopySwappedForALinkBeforeItIsReadIsRefusedWith75) {
  struct Case {
    const char* what;
    int nthRead;  // 1: discovery's open, 2: the include pass's
    std::function<void()> swap;
  } cases[] = {
      {"a symbolic link before discovery", 1, [] { fs::create_symlink("../OUTSIDE.TXT", copy); }},
      {"a hard link before discovery", 1, [] { fs::create_hard_link("OUTSIDE.TXT", copy); }},
      {"a symbolic link before the include pass", 2,
       [] { fs::create_symlink("../OUTSIDE.TXT", copy); }},
      {"a hard link before the include pass", 2, [] { fs::create_hard_link("OUTSIDE.TXT", copy); }},
  };
  FileSet library = matrixLibrary;
  library["OUTSIDE.TXT"] = "COMMAND,STOLEN,x\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    const FaultedBuild build = buildWithFaults(library, [&](FaultFileSystem& files) {
      files.beforeEachRequest([&](FsCall kind, const std::string& path) {
        if (kind != FsCall::openRead || path != copy || ++reads != c.nthRead) return;
        fs::remove(copy);
        c.swap();
      });
    });
    EXPECT_EQ(build.run.status, 75);
    expectFailureRow(build.run, 75);
    EXPECT_TRUE(build.handlesLeftOpen.empty());
    // Discovery stops before COMMAND.DAT is made; the include pass before
    // the first entry of X.TXT, which would name STOLEN, is written.
    const auto written = build.products.find(database);
    ASSERT_EQ(written != build.products.end(), c.nthRead == 2);
    if (written != build.products.end()) {
      EXPECT_EQ(written->second.find("STOLEN"), std::string::npos) << "read through the link";
    }
  }
}

// --- Real causes, through the binary ----------------------------------------

// 40 commands without comments or spaces: the cleaned copy equals the
// source, 640 bytes; COMMAND.DAT is 2 + 40 * 78 = 3122 bytes.
std::string bigSource() {
  std::string text;
  char line[32];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(line, sizeof line, "COMMAND,C%03d,x\r\n", i);
    text += line;
  }
  return text;
}

// The COMMAND.DAT of a complete run of the library.
const std::string& bigDatabase() {
  static const std::string bytes = [] {
    TempDir dir;
    dir.write("LIB/BIG.TXT", bigSource());
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
    return dir.read("COMMAND.DAT");
  }();
  return bytes;
}

// Sets or clears a file's immutable flag; false when the file system or the
// process cannot.
bool setImmutable(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

struct RealRow {
  const char* name;
  // Makes the cause in the directory; a reason to skip when it cannot.
  std::function<std::optional<std::string>(const TempDir&)> prepare;
  std::vector<ResourceLimit> limits;
  // Also run at a pseudo-terminal, whose runner takes the limits from the
  // test process and passes on its descriptors.
  bool atTerminal;
  int status;
  std::function<void(const TempDir&)> expectFiles;
  // Undoes what prepare did that would keep the directory from being removed.
  std::function<void(const TempDir&)> undo = [](const TempDir&) {};
};

void PrintTo(const RealRow& row, std::ostream* out) { *out << row.name; }

std::optional<std::string> bigLibrary(const TempDir& dir) {
  dir.write("LIB/BIG.TXT", bigSource());
  return std::nullopt;
}

// The sanitizers' runtime checks memory through a pipe of its own, which a
// process out of descriptors cannot make.
std::optional<std::string> bigLibraryWithDescriptorsToSpare([[maybe_unused]] const TempDir& dir) {
#if defined(__SANITIZE_ADDRESS__)
  return std::string("the sanitizers need descriptors of their own");
#else
  return bigLibrary(dir);
#endif
}

std::optional<std::string> immutable(const TempDir& dir, const char* relative) {
  if (setImmutable(dir.path() / relative, true)) return std::nullopt;
  return std::string("the immutable flag cannot be set here");
}

void mutableAgain(const TempDir& dir, const char* relative) {
  setImmutable(dir.path() / relative, false);
}

void expectCompleteCopy(const TempDir& dir) { EXPECT_EQ(dir.read("LIB/BIG.$$$"), bigSource()); }

void expectNothingMade(const TempDir& dir) {
  EXPECT_FALSE(dir.exists("LIB/BIG.$$$"));
  EXPECT_FALSE(dir.exists("COMMAND.DAT"));
}

const RealRow realRows[] = {
    {"FileSizeLimitWhileWritingTheDatabase",
     bigLibrary,
     {{RLIMIT_FSIZE, 1000}},
     true,
     61,
     [](const TempDir& dir) {
       expectCompleteCopy(dir);
       EXPECT_EQ(dir.read("COMMAND.DAT"), bigDatabase().substr(0, 1000));
     }},
    {"FileSizeLimitWhileWritingACopy",
     bigLibrary,
     {{RLIMIT_FSIZE, 300}},
     true,
     61,
     [](const TempDir& dir) {
       EXPECT_EQ(dir.read("LIB/BIG.$$$"), bigSource().substr(0, 300));
       EXPECT_FALSE(dir.exists("COMMAND.DAT"));
     }},
    {"ImmutableDatabaseKeepsItsContent",
     [](const TempDir& dir) {
       bigLibrary(dir);
       dir.write("COMMAND.DAT", "old database");
       return immutable(dir, "COMMAND.DAT");
     },
     {},
     true,
     75,
     [](const TempDir& dir) {
       expectCompleteCopy(dir);
       EXPECT_EQ(dir.read("COMMAND.DAT"), "old database");
     },
     [](const TempDir& dir) { mutableAgain(dir, "COMMAND.DAT"); }},
    {"ImmutableLibraryRefusesTheCopy",
     [](const TempDir& dir) {
       bigLibrary(dir);
       return immutable(dir, "LIB");
     },
     {},
     true,
     75,
     expectNothingMade,
     [](const TempDir& dir) { mutableAgain(dir, "LIB"); }},
    {"ImmutableLibraryRefusesTheDeletion",
     [](const TempDir& dir) {
       bigLibrary(dir);
       dir.write("LIB/BIG.$$$", "stale copy of an earlier run");
       return immutable(dir, "LIB");
     },
     {},
     true,
     75,
     [](const TempDir& dir) {
       expectCompleteCopy(dir);
       EXPECT_EQ(dir.read("COMMAND.DAT"), bigDatabase());
     },
     [](const TempDir& dir) { mutableAgain(dir, "LIB"); }},
    {"DatabaseLinkIntoAMissingDirectory",
     [](const TempDir& dir) {
       bigLibrary(dir);
       fs::create_symlink("gone/COMMAND.DAT", dir.path() / "COMMAND.DAT");
       return std::optional<std::string>();
     },
     {},
     true,
     76,
     [](const TempDir& dir) {
       expectCompleteCopy(dir);
       EXPECT_FALSE(dir.exists("gone"));
     }},
    // Descriptors 0 to 2 are open, the fourth holds the lock on the working
    // directory, the fifth goes to the listing, then to the source, and the
    // copy would need a sixth. (The loader needs the fourth too, so the lock
    // cannot be refused this way.)
    {"TooManyOpenFilesForTheListing",
     bigLibraryWithDescriptorsToSpare,
     {{RLIMIT_NOFILE, 4}},
     false,
     67,
     expectNothingMade},
    {"TooManyOpenFilesForTheCopy",
     bigLibraryWithDescriptorsToSpare,
     {{RLIMIT_NOFILE, 5}},
     false,
     67,
     expectNothingMade},
    {"MissingLibraryIsAnEmptyLibrary",
     [](const TempDir&) { return std::optional<std::string>(); },
     {},
     true,
     0,
     [](const TempDir& dir) { EXPECT_EQ(dir.read("COMMAND.DAT"), std::string(2, '\0')); }},
};

// The last row of the transcript, the account after it left out.
std::string lastRow(const std::string& output) {
  std::string rows = withoutAccount(output);
  while (!rows.empty() && rows.back() == '\n') rows.pop_back();
  return rows.substr(rows.rfind('\n') + 1);
}

void expectEnding(const std::string& lastRowShown, int status) {
  if (status == 0) {
    EXPECT_EQ(lastRowShown, "Found   0 commands in  0 .TXT files.");
  } else {
    EXPECT_TRUE(isFailureRow(lastRowShown, status)) << lastRowShown;
  }
}

class RealCause : public ::testing::TestWithParam<RealRow> {};

TEST_P(RealCause, HeadlessStopsWithItsCode) {
  const RealRow& row = GetParam();
  TempDir dir;
  if (const auto skip = row.prepare(dir)) GTEST_SKIP() << *skip;
  const ProcessResult run = runHeadlessWithLimits(CMDBUILD_BINARY, {}, dir.path(), row.limits);
  row.undo(dir);
  EXPECT_EQ(run.exitStatus, row.status) << run.stderrBytes;
  EXPECT_EQ(run.termSignal, 0);
  expectEnding(lastRow(run.stderrBytes), row.status);
  row.expectFiles(dir);
}

INSTANTIATE_TEST_SUITE_P(Binary, RealCause, ::testing::ValuesIn(realRows),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<RealRow> terminalRows() {
  std::vector<RealRow> rows;
  for (const RealRow& row : realRows) {
    if (row.atTerminal) rows.push_back(row);
  }
  return rows;
}

class RealCauseAtATerminal : public ::testing::TestWithParam<RealRow> {};

// At a terminal the same cause gives the same ending, and the terminal gets
// its mode back.
TEST_P(RealCauseAtATerminal, StopsWithItsCodeAndRestoresTheMode) {
  const RealRow& row = GetParam();
  TempDir dir;
  if (const auto skip = row.prepare(dir)) GTEST_SKIP() << *skip;
  PtyOptions options;
  options.binary = CMDBUILD_BINARY;
  options.workingDirectory = dir.path().string();
  options.environment = {"LC_ALL=C.UTF-8"};
  PtyResult run;
  {
    std::vector<std::unique_ptr<ScopedResourceLimit>> limits;
    for (const ResourceLimit& limit : row.limits) {
      limits.push_back(std::make_unique<ScopedResourceLimit>(limit));
    }
    run = runInPty(options);
  }
  row.undo(dir);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitStatus, row.status) << run.output;
  EXPECT_EQ(modeDifference(run.before, run.after), "");
  const std::string shown = plainTerminalText(run.output);
  expectEnding(lastRow(shown), row.status);
  row.expectFiles(dir);
}

INSTANTIATE_TEST_SUITE_P(Binary, RealCauseAtATerminal, ::testing::ValuesIn(terminalRows()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
