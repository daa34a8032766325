// The line after a failed build, through the real binary: for each family
// of failure it names the source, line and column in the library's text, or
// the path and the system's reason; the transcript rows before it are those
// of the same run without it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/failure_account.h"
#include "support/limited_run.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Checks the error line of a failed run against a table, so a new kind of failure needs only a new
// entry. For each entry the first test builds a library in a temporary directory, runs the binary
// there, splits stderr into transcript and account, and compares both with the expected text. The
// second test reuses the entries for codes 62 and 9 and expects the same account from the --check
// run.
struct AccountCase {
  const char* what;
  std::map<std::string, std::string> files;
  // Runs after the files are written and before the binary starts, so it may rely on LIB being
  // there; left empty where the files alone cause the failure.
  std::function<void(const fs::path&)> prepare;
  std::vector<ResourceLimit> limits;
  int status;
  std::string rows;  // the transcript, the location as L
  std::string account;
};

// No "ok." here: these runs stop while the copies are still being made, and the error row starts
// on the next line.
const std::string cleaningRows = "Preprocessing all .TXT files...\n";
// Fits only a library whose single source is T.TXT with one command, because the count is part of
// the text.
const std::string includeRows =
    "Preprocessing all .TXT files...ok.\nFind commands:\n  Processing T.TXT 1  commands "
    "found.\nInclude commands:\n  Processing T.TXT\n";

// Columns count from 1 and blank lines count as lines. In the case for code 9, a space and
// "PARAMS," fill columns 1 to 8, so type n stands at 9 + 2(n - 1), and the 17th, Q, at 41. In the
// first case COMMAND fills columns 4 to 10, and the account points just behind it, at 11.
std::vector<AccountCase> accountCases() {
  return {
      {"62: a COMMAND with nothing behind it",
       {{"LIB/T.TXT", "; one\r\nCOMMAND,F,x\r\n   COMMAND ; none\r\n"}},
       {},
       {},
       62,
       "Preprocessing all .TXT files...ok.\nFind commands:\n  Processing T.TXT\nError 62 at "
       "pgm-ctr: L\n",
       "LIB/T.TXT:3:11: error: the text ends behind COMMAND: the command has no "
       "name [code 62]\n"},
      {"62: a list that the text ends in",
       {{"LIB/T.TXT", "COMMAND,F,x\r\n\r\n  NEEDS,F,\r\n  F\r\n"}},
       {},
       {},
       62,
       includeRows + "Error 62 at pgm-ctr: L\n",
       "LIB/T.TXT:3:3: error: the NEEDS list has no NULL: the text ends inside it; "
       "end the list with NULL [code 62]\n"},
      {"15: a source read as one line, since its lines end in LF alone",
       {{"LIB/T.TXT", "COMMAND,F,x\n" + std::string(33000, 'A') + "\n"}},
       {},
       {},
       15,
       cleaningRows + "Error 15 at pgm-ctr: L\n",
       "LIB/T.TXT:1:1: error: a line longer than 32,750 bytes (its lines end in LF "
       "alone, and the build ends a line only at CR) [code 15]\n"},
      // Beyond the first block of the source and of its copy.
      {"9: a 17th type",
       {{"LIB/T.TXT", "COMMAND,F," + std::string(150, 'r') + "\r\n; " + std::string(150, 't') +
                          "\r\n PARAMS,A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P,Q,NULL\r\n"}},
       {},
       {},
       9,
       includeRows + "Error 9 at pgm-ctr: L\n",
       "LIB/T.TXT:3:41: error: PARAMS holds a 17th type; a command holds at most "
       "16 [code 9]\n"},
      {"64: two sources whose names differ in letter case",
       {{"LIB/A.TXT", "COMMAND,F,x\r\n"}, {"LIB/a.txt", "COMMAND,G,x\r\n"}},
       {},
       {},
       64,
       "\nError 64 at pgm-ctr: L\n",
       "LIB/A.TXT: error: two sources whose names differ only in letter case (and "
       "LIB/a.txt) [code 64]\n"},
      {"61: a refused write (a file size limit)",
       {{"LIB/T.TXT", "COMMAND,F,x\r\n" + std::string(300, 'B') + "\r\n"}},
       {},
       {{RLIMIT_FSIZE, 100}},
       61,
       cleaningRows + "Error 61 at pgm-ctr: L\n",
       "LIB/T.$$$: error: the system took fewer bytes than were written (disk "
       "full?) [code 61]\n"},
      {"75: a refused open (the copy's path is a link)",
       {{"LIB/T.TXT", "COMMAND,F,x\r\n"}, {"elsewhere", "keep"}},
       [](const fs::path& dir) { fs::create_symlink("../elsewhere", dir / "LIB" / "T.$$$"); },
       {},
       75,
       cleaningRows + "Error 75 at pgm-ctr: L\n",
       "LIB/T.$$$: error: Too many levels of symbolic links [code 75]\n"},
  };
}

}  // namespace

TEST(FailureAccount, NamesWhereTheFailureLiesAfterTheUnchangedTranscript) {
  for (const AccountCase& c : accountCases()) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, since a stopped run can leave a copy or database behind that
    // would change the next one.
    TempDir dir;
    for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
    // Calling an empty std::function throws, hence the test first.
    if (c.prepare) c.prepare(dir.path());
    const ProcessResult run = runHeadlessWithLimits(CMDBUILD_BINARY, {}, dir.path(), c.limits);
    EXPECT_EQ(run.exitStatus, c.status) << run.stderrBytes;
    const auto [rows, account] = splitAccount(run.stderrBytes);
    EXPECT_EQ(withoutLocation(rows), c.rows);
    EXPECT_EQ(account, c.account);
    EXPECT_EQ(run.stdoutBytes, "");
  }
}

// The checker names a failure in the library's text with the same words and
// position as the line after the build.
TEST(FailureAccount, TheCheckerGivesTheSameText) {
  for (const AccountCase& c : accountCases()) {
    // The cases kept here use neither prepare nor limits, and this loop applies neither; an added
    // case with one of these codes must not depend on them.
    if (c.status != 62 && c.status != 9) continue;
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
    const ProcessResult check = runCmdbuild(dir.path(), {"--check"});
    EXPECT_EQ(check.exitStatus, 1);
    // Only the start is compared, so the checker may print more after it; output shorter than the
    // account fails the comparison.
    EXPECT_EQ(check.stderrBytes.substr(0, c.account.size()), c.account) << check.stderrBytes;
  }
}
