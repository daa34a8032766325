// End-to-end runs of the real binary in a scratch directory, headless: the
// transcript then arrives on standard error, row by row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/database_bytes.h"
#include "support/failure_account.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The entries of a directory as the file system enumerates them.
std::vector<std::string> enumerationOrder(const fs::path& directory) {
  // Returned unsorted: the source order test compares this with the sorted names to learn whether
  // a run there would prove anything.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The iterator throws when the directory is missing, so call this only once the test has made LIB.
// The extension has to match exactly, and the first match settles the answer.
bool copiesLeft(const fs::path& library) {
  for (const auto& entry : fs::directory_iterator(library)) {
    if (entry.path().extension() == ".$$$") return true;
  }
  return false;
}

// Searches from the end, so an earlier "Error " in the transcript does not matter. The result runs
// to the end of the transcript, not just to the end of the row, which is why callers look for a
// prefix or a substring. Without a match it is empty, and a later substr(0, n) then gives an
// unequal string instead of throwing.
std::string failureRow(const std::string& transcript) {
  const size_t at = transcript.rfind("Error ");
  return at == std::string::npos ? "" : transcript.substr(at);
}

// One command that touches each part of an entry. In the expected bytes INTEGER becomes 0, WORD
// becomes 1 and NULL the closing -1; the line between BEGIN_ASM and END_ASM is kept with its CR
// LF, and the third field of COMMAND leaves no trace.
const std::string workedExample =
    "COMMAND,FOO,ignored\r\n"
    "PARAMS,INTEGER,WORD,NULL\r\n"
    "NEEDS,NULL\r\n"
    "BEGIN_ASM\r\n"
    "PUSH AX\r\n"
    "END_ASM\r\n";

// Every database a run leaves, complete or cut short by a failure, is sound
// for the reader.
class BuildRun : public ::testing::Test {
 protected:
  // Runs after each test of the fixture, whether it passed or not, and looks only at the fixture's
  // own directory. A test that declares a local TempDir named dir hides this one, so its databases
  // do not pass through this check. A run that stopped before creating COMMAND.DAT leaves nothing
  // to read.
  void TearDown() override {
    if (!dir.exists("COMMAND.DAT")) return;
    const ProcessResult check = runHeadless(CMDDUMP_BINARY, {"--check"}, dir.path());
    EXPECT_EQ(check.exitStatus, 0) << check.stderrBytes;
  }
  TempDir dir;
};

}  // namespace

// There is no LIB at all here. The run still writes a database, which consists of the count word 0
// alone.
TEST_F(BuildRun, EmptyDirectoryCompletesWithTheEmptySummary) {
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.stderrBytes,
            "Preprocessing all .TXT files...ok.\n"
            "Find commands:\n"
            "Include commands:\n"
            "\n"
            "Found   0 commands in  0 .TXT files.\n");
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(dir.read("COMMAND.DAT"), word(0));
}

TEST_F(BuildRun, WorkedExampleGivesItsEightyEightBytes) {
  dir.write("LIB/FOO.TXT", workedExample);
  const ProcessResult run = runCmdbuild(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  const std::string expected = word(1) + entry("FOO", list({0, 1, -1}), list({-1}), "PUSH AX\r\n");
  // Checks the expected bytes themselves, so that a change to the helpers that build them cannot
  // go unnoticed together with a change of the format: 2 bytes of count and 86 of entry.
  EXPECT_EQ(expected.size(), 88u);
  EXPECT_EQ(dir.read("COMMAND.DAT"), expected);
  EXPECT_FALSE(copiesLeft(dir.path() / "LIB"));
}

TEST_F(BuildRun, TwoSourcesGiveTheTranscriptRowForRow) {
  dir.write("LIB/A.TXT", "COMMAND,A1,x\r\nCOMMAND,A2,x\r\nCOMMAND,A3,x\r\n");
  // The comment line and the blank line count for nothing, and the spaces around the last COMMAND
  // do not hide it: B.TXT gives 2, which with the 3 of A.TXT makes the 5 of the summary.
  dir.write("LIB/B.TXT", "; two more\r\nCOMMAND,B1,x\r\n\r\n  COMMAND,B2,x  \r\n");
  const ProcessResult run = runCmdbuild(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_EQ(run.stderrBytes,
            "Preprocessing all .TXT files...ok.\n"
            "Find commands:\n"
            "  Processing A.TXT 3  commands found.\n"
            "  Processing B.TXT 2  commands found.\n"
            "Include commands:\n"
            "  Processing A.TXT  ok.\n"
            "  Processing B.TXT  ok.\n"
            "\n"
            "Found   5 commands in  2 .TXT files.\n");
  EXPECT_EQ(run.stdoutBytes, "");
}

TEST_F(BuildRun, RecordIsNotClearedBetweenTheCommandsOfAFile) {
  dir.write("LIB/S.TXT",
            "COMMAND,FIRST,x\r\nPARAMS,INTEGER,WORD,BYTE,NULL\r\n"
            "COMMAND,SECOND,x\r\nPARAMS,INTEGER,NULL\r\n");
  ASSERT_EQ(runCmdbuild(dir.path()).exitStatus, 0);
  // SECOND writes only 0 and -1 over the first two places of its parameter list. The third and
  // fourth still hold the 1 and -1 that BYTE and NULL left there for FIRST. A reader that stops at
  // the first -1 does not see them, but the bytes in the file depend on them.
  EXPECT_EQ(dir.read("COMMAND.DAT"), word(2) + entry("FIRST", list({0, 1, 1, -1}), list({-1}), "") +
                                         entry("SECOND", list({0, -1, 1, -1}), list({-1}), ""));
}

TEST_F(BuildRun, CountAtTheHeadCountsEveryKeywordAndNeedsResolveToTheFirstName) {
  dir.write("LIB/S.TXT",
            "COMMAND,USER,x\r\nNEEDS,TWICE,MISSING,NULL\r\n"
            "COMMAND,TWICE,x\r\nBEGIN_ASM\r\ncommand,INNER\r\nEND_ASM\r\n"
            "COMMAND,TWICE,y\r\n");
  ASSERT_EQ(runCmdbuild(dir.path()).exitStatus, 0);
  // Discovery finds USER, TWICE, INNER and TWICE; the parser starts three commands.
  EXPECT_EQ(dir.read("COMMAND.DAT"),
            word(4) + entry("USER", list({-1}), list({2, 0, -1}), "") +
                entry("TWICE", list({-1}), list({-1, 0, -1}), "command,INNER\r\n") +
                entry("TWICE", list({-1}), list({-1, 0, -1}), ""));
}

TEST_F(BuildRun, FailureInTheIncludePassLeavesCopiesAndTheEntriesWritten) {
  dir.write("LIB/A.TXT", workedExample);
  dir.write("LIB/B.TXT", workedExample);
  dir.write("LIB/Z.TXT", "COMMAND,BROKEN\r\n");  // the ignored field is missing
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 62);
  EXPECT_NE(failureRow(run.stderrBytes).find("Error 62 at pgm-ctr: "), std::string::npos);
  // Z.TXT comes last, after the entries of A.TXT and B.TXT.
  const std::string fooEntry = entry("FOO", list({0, 1, -1}), list({-1}), "PUSH AX\r\n");
  // The count at the head comes from the discovery pass, which also found the command of Z.TXT. It
  // therefore stays 3 with only two entries behind it.
  EXPECT_EQ(dir.read("COMMAND.DAT"), word(3) + fooEntry + fooEntry);
  for (const char* copy : {"LIB/A.$$$", "LIB/B.$$$", "LIB/Z.$$$"}) EXPECT_TRUE(dir.exists(copy));
}

TEST_F(BuildRun, LastFieldCommandFailsWith62OnTheRowAfterTheProgressRow) {
  dir.write("LIB/A.TXT", "COMMAND\r\n");
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 62);
  // Standard error carries both the transcript and the account of the failure, so they are split
  // before either is compared as a whole. The account's column 8 is the place just behind the
  // seven letters of COMMAND.
  const auto [transcript, account] = splitAccount(run.stderrBytes);
  const std::string head =
      "Preprocessing all .TXT files...ok.\nFind commands:\n  Processing A.TXT\nError 62 at "
      "pgm-ctr: ";
  ASSERT_EQ(transcript.substr(0, head.size()), head) << run.stderrBytes;
  EXPECT_EQ(account,
            "LIB/A.TXT:1:8: error: the text ends behind COMMAND: the command has no "
            "name [code 62]\n");
  const std::string location = transcript.substr(head.size());
  ASSERT_FALSE(location.empty());
  EXPECT_EQ(location.back(), '\n');
  // The first character that is not a digit must be the final line feed, so the location is one
  // bare number that ends the transcript.
  EXPECT_EQ(location.find_first_not_of("0123456789"), location.size() - 1) << location;
  EXPECT_NE(location[0], '0');
  EXPECT_TRUE(dir.exists("LIB/A.$$$"));
  EXPECT_FALSE(dir.exists("COMMAND.DAT"));
  // The same failure reports the same location in every run.
  EXPECT_EQ(runCmdbuild(dir.path()).stderrBytes, run.stderrBytes);
}

// A list has 17 places, and the closing -1 takes one of them. Sixteen entries and NULL just fit;
// in the failing cases the seventeenth entry, WORD or X, is what stops the run.
TEST_F(BuildRun, ListLimitsAllowSixteenEntriesAndStopAtTheSeventeenth) {
  std::string sixteen, needs;
  for (int i = 0; i < 16; ++i) sixteen += "INTEGER,";
  for (int i = 0; i < 16; ++i) needs += "X,";
  struct Case {
    std::string source;
    int status;
  } cases[] = {
      {"COMMAND,X,x\r\nPARAMS," + sixteen + "NULL\r\nNEEDS," + needs + "NULL\r\n", 0},
      {"COMMAND,X,x\r\nPARAMS," + sixteen + "WORD,NULL\r\n", 9},
      {"COMMAND,X,x\r\nNEEDS," + needs + "X,NULL\r\n", 9},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, hiding the fixture's: a database or copy left by one case
    // must not reach the next.
    TempDir dir;
    dir.write("LIB/X.TXT", c.source);
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, c.status) << run.stderrBytes;
    if (c.status == 9) {
      EXPECT_NE(failureRow(run.stderrBytes).find("Error 9 at pgm-ctr: "), std::string::npos);
      EXPECT_EQ(dir.read("COMMAND.DAT"), word(1)) << "nothing of the command is written";
    } else {
      // INTEGER is stored as 0, so the full parameter list is sixteen zeros. Each need names X
      // itself, the first and only command, which gives sixteen ones.
      std::array<int16_t, 17> all{};
      all.fill(0);
      all[16] = -1;
      std::array<int16_t, 17> ones{};
      ones.fill(1);
      ones[16] = -1;
      EXPECT_EQ(dir.read("COMMAND.DAT"), word(1) + entry("X", all, ones, ""));
    }
  }
}

TEST_F(BuildRun, TableLimitsStopWithNine) {
  {
    TempDir dir;
    std::string source;
    for (int i = 0; i < 4097; ++i) source += "COMMAND,C" + std::to_string(i) + ",x\r\n";
    dir.write("LIB/MANY.TXT", source);
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, 9);
    EXPECT_NE(failureRow(run.stderrBytes).find("Error 9 at pgm-ctr: "), std::string::npos);
  }
  {
    TempDir dir;
    // The sources are empty, so the number of files alone must stop this run, and it does so
    // before the database is created.
    for (int i = 0; i < 1025; ++i) dir.write("LIB/S" + std::to_string(i) + ".TXT", "");
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, 9);
    EXPECT_EQ(failureRow(run.stderrBytes).substr(0, 20), "Error 9 at pgm-ctr: ");
    EXPECT_FALSE(dir.exists("COMMAND.DAT"));
  }
}

TEST_F(BuildRun, SummaryFieldsGrowPastTheirWidth) {
  for (int i = 0; i < 100; ++i) dir.write("LIB/S" + std::to_string(i) + ".TXT", "");
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "COMMAND,C" + std::to_string(i) + ",x\r\n";
  // Puts the commands into one of the hundred sources already there, so the file count stays at
  // 100. The summary gives commands three places and files two: 1000 and 100 are each one digit
  // too wide, and are printed whole behind a percent sign.
  dir.write("LIB/S0.TXT", many);
  const ProcessResult run = runCmdbuild(dir.path());
  ASSERT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.stderrBytes.find("\n\nFound %1000 commands in %100 .TXT files.\n"),
            std::string::npos);
}

TEST_F(BuildRun, ScanListsRegularTxtFilesOnly) {
  dir.write("LIB/UPPER.TXT", "COMMAND,U,x\r\n");
  dir.write("LIB/lower.txt", "COMMAND,L,x\r\n");
  dir.write("LIB/Mixed.Txt", "COMMAND,M,x\r\n");
  dir.write("LIB/.H.TXT", "COMMAND,HIDDEN,x\r\n");
  dir.write("LIB/STAR*.TXT", "COMMAND,S1,x\r\n");
  dir.write("LIB/WHAT?.TXT", "COMMAND,S2,x\r\n");
  dir.write("LIB/BACK\\.TXT", "COMMAND,S3,x\r\n");
  dir.write("LIB/OTHER.DOC", "COMMAND,D,x\r\n");
  // Not listed under its own name because of the extension, but read through LINK.TXT: a link
  // counts as what it leads to.
  dir.write("LIB/target.dat", "COMMAND,LINKED,x\r\n");
  fs::create_directories(dir.path() / "LIB/X.TXT");
  fs::create_symlink("target.dat", dir.path() / "LIB/LINK.TXT");
  fs::create_symlink("nowhere", dir.path() / "LIB/BROKEN.TXT");
  ASSERT_EQ(::mkfifo((dir.path() / "LIB/FIFO.TXT").c_str(), 0600), 0);
  const ProcessResult run = runCmdbuild(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_NE(run.stderrBytes.find("Found   4 commands in  4 .TXT files."), std::string::npos);
  // The four sources listed, one command each. The stem is shown in its own letter case and the
  // extension in capitals, so lower.txt appears as lower.TXT. The others drop out for a leading
  // dot, for a *, ? or backslash in the name, for another extension, or because they are a
  // directory, a FIFO or a link to nothing.
  for (const char* shown : {"UPPER.TXT", "lower.TXT", "Mixed.TXT", "LINK.TXT"}) {
    EXPECT_NE(run.stderrBytes.find(std::string("  Processing ") + shown + " 1  commands found."),
              std::string::npos)
        << shown;
  }
  EXPECT_FALSE(copiesLeft(dir.path() / "LIB"));
  EXPECT_TRUE(dir.exists("LIB/target.dat"));
}

// A source beside another entry of the same name but for letter case, listed
// or not: the upper-cased path of the source could reach either.
TEST(SourceTwins, AnyEntryEqualIgnoringCaseStopsTheScanWith64) {
  // The pairs need a file system that tells letter case apart; elsewhere the source and its twin
  // would be one entry.
  struct Case {
    const char* what;
    const char* source;
    const char* twin;
    std::function<void(const fs::path&)> makeTwin;
  } cases[] = {
      {"another source", "same.txt", "SAME.TXT",
       [](const fs::path& at) { writeFile(at, "COMMAND,OTHER,x\r\n"); }},
      {"a link to a device", "foo.txt", "FOO.TXT",
       [](const fs::path& at) { fs::create_symlink("/dev/null", at); }},
      {"a directory", "foo.txt", "FOO.TXT", [](const fs::path& at) { fs::create_directory(at); }},
      {"a directory in lower case", "FOO.TXT", "foo.txt",
       [](const fs::path& at) { fs::create_directory(at); }},
      {"a FIFO", "foo.txt", "Foo.Txt", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); }},
      {"a broken link", "foo.txt", "FOO.TXT",
       [](const fs::path& at) { fs::create_symlink("nowhere", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("LIB/OTHER.TXT", "COMMAND,FINE,x\r\n");
    dir.write(std::string("LIB/") + c.source, workedExample);
    c.makeTwin(dir.path() / "LIB" / c.twin);
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(failureRow(run.stderrBytes).substr(0, 21), "Error 64 at pgm-ctr: ");
    EXPECT_FALSE(dir.exists("COMMAND.DAT"));
    // Not even OTHER.TXT, which has no twin, has a copy: the run stops before any source is
    // cleaned.
    EXPECT_FALSE(copiesLeft(dir.path() / "LIB"));
  }
}

TEST_F(BuildRun, MissingLibraryOrAFileNamedLibIsAnEmptyLibrary) {
  // Only the case of a plain file named LIB is made here; the run in an empty directory covers the
  // missing one.
  dir.write("LIB", "not a directory");
  const ProcessResult run = runCmdbuild(dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.stderrBytes.find("Found   0 commands in  0 .TXT files."), std::string::npos);
}

TEST_F(BuildRun, LowerCaseLibraryDirectoryIsFoundAndCopiesGoBesideTheSources) {
  dir.write("lib/foo.txt", workedExample);
  // An ordinary file with a single link is accepted at the copy's path, replaced, and removed once
  // the run succeeds.
  dir.write("lib/FOO.$$$", "stale copy of an earlier run, longer than the new one........");
  const ProcessResult run = runCmdbuild(dir.path());
  ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_EQ(dir.read("COMMAND.DAT").size(), 88u);
  EXPECT_FALSE(dir.exists("lib/FOO.$$$"));
  EXPECT_FALSE(dir.exists("LIB"));
  EXPECT_TRUE(dir.exists("lib/foo.txt"));
}

// Whatever name leads from a copy's path to another file, the run neither
// writes through it nor empties it.
TEST(CopyLinks, ACopyThatLeadsToAnotherFileIsRefusedWith75) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& copy)> makeLink;
  } cases[] = {
      {"a symbolic link", [](const fs::path& copy) { fs::create_symlink("../victim", copy); }},
      {"a hard link to a file outside LIB",
       [](const fs::path& copy) { fs::create_hard_link(copy.parent_path() / "../victim", copy); }},
      {"a hard link to its own source",
       [](const fs::path& copy) { fs::create_hard_link(copy.parent_path() / "A.TXT", copy); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("LIB/A.TXT", workedExample);
    dir.write("victim", "keep me");
    c.makeLink(dir.path() / "LIB/A.$$$");
    const ProcessResult run = runCmdbuild(dir.path());
    EXPECT_EQ(run.exitStatus, 75);
    EXPECT_EQ(failureRow(run.stderrBytes).substr(0, 21), "Error 75 at pgm-ctr: ");
    // Both files a link could lead to are compared, since emptying one would do as much harm as
    // writing to it.
    EXPECT_EQ(dir.read("victim"), "keep me");
    EXPECT_EQ(dir.read("LIB/A.TXT"), workedExample);
    EXPECT_FALSE(dir.exists("COMMAND.DAT"));
  }
}

// Sets the process's umask for the lifetime of the object; a run started
// meanwhile inherits it.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
  // whole process, so files the test itself creates meanwhile are affected too.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// A new copy takes its source's permission bits less the umask; a run that
// fails after the cleaning pass leaves it, so a private source must not leave
// a copy that others can read.
TEST(CopyPermissions, NewCopyTakesItsSourcesBitsLessTheUmask) {
  struct Case {
    // The expected bits are source & ~umask: 0666 under 022 gives 0644, and 0644 under 077 gives
    // 0600. In the other rows the umask takes away nothing that the source had.
    mode_t source, umask, copy;
  } cases[] = {
      {0600, 022, 0600}, {0640, 027, 0640}, {0666, 022, 0644}, {0644, 077, 0600}, {0755, 022, 0755},
  };
  for (const Case& c : cases) {
    char trace[40];
    std::snprintf(trace, sizeof trace, "source %04o under umask %03o", c.source, c.umask);
    SCOPED_TRACE(trace);
    TempDir dir;
    dir.write("LIB/A.TXT", "COMMAND\r\n");  // discovery fails with 62 after cleaning
    // Set explicitly, because the bits of a newly written file depend on the umask of the test
    // process, whereas chmod ignores it.
    ASSERT_EQ(::chmod((dir.path() / "LIB/A.TXT").c_str(), c.source), 0);
    ProcessResult run;
    {
      // The mask covers the run alone and is back to its old value before the checks and the
      // removal of the directory.
      ScopedUmask mask(c.umask);
      run = runCmdbuild(dir.path());
    }
    EXPECT_EQ(run.exitStatus, 62) << run.stderrBytes;
    struct stat copy {};
    // lstat looks at the entry itself, so a link left in the copy's place would not pass with its
    // target's bits. The mask 07777 drops the file type from the mode.
    ASSERT_EQ(::lstat((dir.path() / "LIB/A.$$$").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, c.copy);
  }
}

// tmpfs enumerates the newest entry first, ext4 in the order of a hash of the
// names: on both, the sources still come in the byte order of their names,
// and so do the numbers of the needs.
TEST(SourceOrder, ByteOrderOfTheNamesWhateverTheFileSystemEnumerates) {
  // In byte order capitals come before the underscore, and the underscore before small letters. A
  // sort that ignored case would give another order.
  const std::vector<std::string> sorted = {"Alpha.TXT",  "Beta.TXT",   "Gamma.TXT", "Zeta2.TXT",
                                           "_under.TXT", "alpha2.txt", "delta.txt", "zeta.TXT"};
  const int count = static_cast<int>(sorted.size());
  std::string database = word(count), find, include;
  for (int k = 0; k < count; ++k) {
    // Each command needs the one three places on, wrapping round: K0 needs K3, stored as 4, and K5
    // needs K0, stored as 1. Numbers follow the order of the sources, so a wrong order changes the
    // database as well as the transcript.
    const int needed = (k + 3) % count;
    database += entry("K" + std::to_string(k), list({-1}), list({needed + 1, -1}), "");
    const std::string shown = sorted[k].substr(0, sorted[k].size() - 3) + "TXT";
    find += "  Processing " + shown + " 1  commands found.\n";
    include += "  Processing " + shown + "  ok.\n";
  }
  // The summary spells out 8, so a name added to the list above needs a change here too.
  const std::string transcript = "Preprocessing all .TXT files...ok.\nFind commands:\n" + find +
                                 "Include commands:\n" + include +
                                 "\nFound   8 commands in  8 .TXT files.\n";
  int unsortedListings = 0;
  for (const fs::path& base : {fs::temp_directory_path(), fs::path("/dev/shm")}) {
    SCOPED_TRACE(base.string());
    // A system without /dev/shm is tried on its temporary directory alone.
    if (!fs::is_directory(base)) continue;
    TempDir dir(base);
    for (int k = 0; k < count; ++k) {
      const int needed = (k + 3) % count;
      dir.write("LIB/" + sorted[k], "COMMAND,K" + std::to_string(k) + ",x\r\nNEEDS,K" +
                                        std::to_string(needed) + ",NULL\r\n");
    }
    if (enumerationOrder(dir.path() / "LIB") == sorted) continue;  // proves nothing here
    ++unsortedListings;
    const ProcessResult run = runCmdbuild(dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.stderrBytes;
    EXPECT_EQ(run.stderrBytes, transcript);
    EXPECT_EQ(dir.read("COMMAND.DAT"), database);
  }
  // When every listing was already in byte order, no run was made, and the test reports a skip
  // instead of a pass.
  if (unsortedListings == 0) GTEST_SKIP() << "no file system here lists out of byte order";
}
