// cmdbuild --diff and --fix: the mechanical fixes as a diff that patch
// takes, and written into the sources so that the build makes what it makes
// of the library corrected by hand; every refusal leaves the sources intact.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/check_fix.h"
#include "builder/check_options.h"
#include "host/posix_file_system.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/pty.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/test_run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

// One mechanical mistake of each kind, and the library corrected by hand.
const Files mistaken = {
    {"LIB/LF.TXT", "COMMAND,LF,x\nPARAMS,INTEGER,NULL\n"},
    {"LIB/BOM.TXT",
     "\xEF\xBB\xBF"
     "COMMAND,BOM,x\r\n"},
    {"LIB/WORDS.TXT", "COMMAND,W,x\r\nPARAMS,integer,null\r\n"},
    {"LIB/ASM.TXT", "COMMAND,A,x\r\nBEGIN_ASM\r\n  NOP\r\nend_asm\r\nCOMMAND,B,x\r\n"},
    {"LIB/TAB.TXT", "COMMAND,C,x\r\nBEGIN_ASM\r\n  NOP\r\nEND_ASM\t\r\nCOMMAND,D,x\r\n"},
    {"LIB/SPACE.TXT",
     "COMMAND,S,x\r\nPARAMS ,INTEGER,NULL\r\nCOMMAND,T,x\r\nPARAMS,INTEGER ,NULL\r\n"
     "NEEDS,S ,NULL\r\n"},
};
const Files corrected = {
    {"LIB/LF.TXT", "COMMAND,LF,x\r\nPARAMS,INTEGER,NULL\r\n"},
    {"LIB/BOM.TXT", "COMMAND,BOM,x\r\n"},
    {"LIB/WORDS.TXT", "COMMAND,W,x\r\nPARAMS,INTEGER,NULL\r\n"},
    {"LIB/ASM.TXT", "COMMAND,A,x\r\nBEGIN_ASM\r\n  NOP\r\nEND_ASM\r\nCOMMAND,B,x\r\n"},
    {"LIB/TAB.TXT", "COMMAND,C,x\r\nBEGIN_ASM\r\n  NOP\r\nEND_ASM\r\nCOMMAND,D,x\r\n"},
    {"LIB/SPACE.TXT",
     "COMMAND,S,x\r\nPARAMS,INTEGER,NULL\r\nCOMMAND,T,x\r\nPARAMS,INTEGER,NULL\r\n"
     "NEEDS,S,NULL\r\n"},
};

void writeAll(const TempDir& dir, const Files& files) {
  for (const auto& [path, bytes] : files) dir.write(path, bytes);
}

Files sourcesIn(const TempDir& dir) {
  Files found;
  for (const auto& entry : fs::directory_iterator(dir.path() / "LIB")) {
    found["LIB/" + entry.path().filename().string()] = readFile(entry.path());
  }
  return found;
}

TEST(CheckFix, FixesEveryMechanicalMistakeAsAHandWould) {
  TempDir fixed, byHand;
  writeAll(fixed, mistaken);
  writeAll(byHand, corrected);
  ::chmod((fixed.path() / "LIB" / "WORDS.TXT").c_str(), 0640);

  const ProcessResult run = runCmdbuild(fixed.path(), {"--fix"});
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  EXPECT_NE(run.stderrBytes.find("LIB/WORDS.TXT:2:8: fixed: integer -> INTEGER [word-case]\n"),
            std::string::npos)
      << run.stderrBytes;
  EXPECT_NE(run.stderrBytes.find("LIB/LF.TXT:1:13: fixed: every line end -> CR LF [line-ends]\n"),
            std::string::npos)
      << run.stderrBytes;
  // The sources are those written by hand, with their own permission bits,
  // and nothing else is left in LIB.
  EXPECT_EQ(sourcesIn(fixed), corrected);
  struct stat status {};
  ASSERT_EQ(::stat((fixed.path() / "LIB" / "WORDS.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  EXPECT_EQ(runCmdbuild(fixed.path(), {"--check"}).stderrBytes, "");
  ASSERT_EQ(runCmdbuild(fixed.path()).exitStatus, 0);
  ASSERT_EQ(runCmdbuild(byHand.path()).exitStatus, 0);
  EXPECT_EQ(fixed.read("COMMAND.DAT"), byHand.read("COMMAND.DAT"));
  // Nothing more to fix.
  const ProcessResult again = runCmdbuild(fixed.path(), {"--diff"});
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(again.stdoutBytes, "");
}

// The diff writes nothing; patch takes it, and what it makes is what the
// first round of --fix makes.
TEST(CheckFix, TheDiffIsAPatchAndWritesNothing) {
  TempDir dir;
  writeAll(dir, mistaken);
  dir.write("LIB/CLEAN.TXT", "COMMAND,C,x\r\n");
  const ProcessResult diff = runCmdbuild(dir.path(), {"--diff"});
  EXPECT_EQ(diff.exitStatus, 1) << diff.stderrBytes;
  EXPECT_EQ(diff.stderrBytes, "");
  Files expected = mistaken;
  expected["LIB/CLEAN.TXT"] = "COMMAND,C,x\r\n";
  EXPECT_EQ(sourcesIn(dir), expected);
  EXPECT_EQ(diff.stdoutBytes.find("CLEAN.TXT"), std::string::npos);
  EXPECT_NE(diff.stdoutBytes.find("--- LIB/WORDS.TXT\n+++ LIB/WORDS.TXT\n@@ -1,2 +1,2 @@\n"
                                  " COMMAND,W,x\r\n-PARAMS,integer,null\r\n"
                                  "+PARAMS,INTEGER,NULL\r\n"),
            std::string::npos)
      << diff.stdoutBytes;

  if (::access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "no patch here";
  dir.write("fixes.diff", diff.stdoutBytes);
  const ProcessResult patched =
      runHeadless("/usr/bin/patch", {"-p0", "--quiet", "-i", "fixes.diff"}, dir.path());
  ASSERT_EQ(patched.exitStatus, 0) << patched.stdoutBytes << patched.stderrBytes;
  Files byHand = corrected;
  byHand["LIB/CLEAN.TXT"] = "COMMAND,C,x\r\n";
  EXPECT_EQ(sourcesIn(dir), byHand);
}

// A word is fixed only where its bytes are the field the build reads: in a
// line with a TAB the field reader drops, or a double quote, it is not.
TEST(CheckFix, OnlyAFieldWhoseBytesAreWhatTheBuildReadsIsFixed) {
  TempDir dir;
  dir.write("LIB/T.TXT",
            "COMMAND,F,x\r\nPARAMS,integer,NULL\r\nCOMMAND,G,x\r\nPARAMS,int\teger,NULL\r\n"
            "COMMAND,H,x\r\nPARAMS,\"a\",integer,NULL\r\n");
  const ProcessResult check = runCmdbuild(dir.path(), {"--check"});
  for (const char* at :
       {"LIB/T.TXT:2:8: warning", "LIB/T.TXT:4:8: warning", "LIB/T.TXT:6:12: warning"}) {
    EXPECT_NE(check.stderrBytes.find(at), std::string::npos) << at << "\n" << check.stderrBytes;
  }
  const ProcessResult diff = runCmdbuild(dir.path(), {"--diff"});
  EXPECT_EQ(diff.exitStatus, 1) << diff.stderrBytes;
  const std::string& out = diff.stdoutBytes;
  EXPECT_NE(out.find("-PARAMS,integer,NULL\r\n+PARAMS,INTEGER,NULL\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" PARAMS,int\teger,NULL\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("-PARAMS,int\teger"), std::string::npos) << out;
  EXPECT_EQ(out.find("-PARAMS,\"a\""), std::string::npos) << out;
}

// With -C DIR the diff names DIR/LIB/T.TXT, so that patch -p0 run where the
// command was given takes it, and each fix is named there too.
TEST(CheckFix, PathsBehindTheDirectoryOption) {
  TempDir dir;
  dir.write("work/LIB/T.TXT", "COMMAND,F,x\r\nPARAMS,integer,NULL\r\n");
  const ProcessResult diff = runCmdbuild(dir.path(), {"-C", "work", "--diff"});
  EXPECT_EQ(diff.exitStatus, 1);
  EXPECT_TRUE(diff.stdoutBytes.starts_with("--- work/LIB/T.TXT\n+++ work/LIB/T.TXT\n"))
      << diff.stdoutBytes;
  const ProcessResult fix = runCmdbuild(dir.path(), {"-C", "work", "--fix"});
  EXPECT_EQ(fix.exitStatus, 0);
  EXPECT_EQ(fix.stderrBytes, "work/LIB/T.TXT:2:8: fixed: integer -> INTEGER [word-case]\n");
  EXPECT_EQ(dir.read("work/LIB/T.TXT"), "COMMAND,F,x\r\nPARAMS,INTEGER,NULL\r\n");
}

// At a terminal each byte shows as its glyph and control bytes escaped, the
// CR of a line end too; the hunks keep three lines of context and join.
TEST(CheckFix, TheDiffAtATerminalShowsGlyphs) {
  MemoryFileSystem files;
  std::string source;
  for (int line = 1; line <= 12; ++line) source += "; line " + std::to_string(line) + "\n";
  source[2] = '\x82';
  files.addFile("LIB/T.TXT", source);
  builder::SourceFixes fixes;
  fixes.path = "LIB/T.TXT";
  const auto at = [&](const char* text, size_t behind) { return source.find(text) + behind; };
  fixes.edits.push_back({{at("1\n", 0), at("1\n", 1), "one"}, {}});
  fixes.edits.push_back({{at("4\n", 1), at("4\n", 1), "\r"}, {}});
  fixes.edits.push_back({{at("line 12", 2), at("line 12", 3), "X"}, {}});
  fixes.edits.push_back({{source.size(), source.size(), "+"}, {}});
  std::string shown;
  const std::function<void(std::string_view)> keep = [&](std::string_view text) { shown += text; };
  ASSERT_EQ(builder::writeSourceDiff(files, fixes, true, host::GlyphSet::utf8, keep), 0);
  EXPECT_EQ(shown,
            "@@ -1,7 +1,7 @@\n"
            "-; \u00e9ine 1\n"
            "+; \u00e9ine one\n"
            " ; line 2\n ; line 3\n"
            "-; line 4\n"
            "+; line 4\\x0d\n"
            " ; line 5\n ; line 6\n ; line 7\n"
            "@@ -9,4 +9,5 @@\n"
            " ; line 9\n ; line 10\n ; line 11\n"
            "-; line 12\n"
            "+; liXe 12\n"
            "++\n\\ No newline at end of file\n");
}

// Through the binary: at a terminal the diff shows glyphs, the CR of each
// line end and other control bytes escaped; with standard output not a
// terminal, even with the terminal on standard error, its bytes are the
// source's own, which patch takes.
TEST(CheckFix, TheDiffAtATerminalIsShownAndElsewhereRaw) {
  TempDir dir;
  const std::string source = "; caf\x82 \x01\r\nCOMMAND,F,x\r\nPARAMS,integer,NULL\r\n";
  dir.write("LIB/T.TXT", source);
  const std::string raw =
      "--- LIB/T.TXT\n+++ LIB/T.TXT\n@@ -1,3 +1,3 @@\n"
      " ; caf\x82 \x01\r\n COMMAND,F,x\r\n-PARAMS,integer,NULL\r\n+PARAMS,INTEGER,NULL\r\n";
  // The terminal's own line discipline ends each line in CR LF.
  const std::string shown =
      "--- LIB/T.TXT\r\n+++ LIB/T.TXT\r\n@@ -1,3 +1,3 @@\r\n"
      " ; caf\u00e9 \\x01\\x0d\r\n COMMAND,F,x\\x0d\r\n-PARAMS,integer,NULL\\x0d\r\n"
      "+PARAMS,INTEGER,NULL\\x0d\r\n";

  PtyOptions options;
  options.binary = CMDBUILD_BINARY;
  options.arguments = {"--diff"};
  options.workingDirectory = dir.path().string();
  options.environment = {"LC_ALL=C.UTF-8"};
  const PtyResult atTerminal = runInPty(options);
  EXPECT_TRUE(atTerminal.exited);
  EXPECT_EQ(atTerminal.exitStatus, 1);
  EXPECT_EQ(atTerminal.output, shown);

  const fs::path redirected = dir.path() / ".." / (dir.path().filename().string() + ".diff");
  options.standardOutputFile = redirected.string();
  const PtyResult toFile = runInPty(options);
  EXPECT_EQ(toFile.exitStatus, 1);
  EXPECT_EQ(toFile.output, "");
  EXPECT_EQ(readFile(redirected), raw);
  fs::remove(redirected);

  const ProcessResult headless = runCmdbuild(dir.path(), {"--diff"});
  EXPECT_EQ(headless.exitStatus, 1);
  EXPECT_EQ(headless.stdoutBytes, raw);
  EXPECT_EQ(dir.read("LIB/T.TXT"), source) << "the diff writes nothing";

  if (::access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "no patch here";
  dir.write("fixes.diff", headless.stdoutBytes);
  const ProcessResult patched =
      runHeadless("/usr/bin/patch", {"-p0", "--quiet", "-i", "fixes.diff"}, dir.path());
  ASSERT_EQ(patched.exitStatus, 0) << patched.stdoutBytes << patched.stderrBytes;
  EXPECT_EQ(dir.read("LIB/T.TXT"), "; caf\x82 \x01\r\nCOMMAND,F,x\r\nPARAMS,INTEGER,NULL\r\n");
}

// An LF-only source over 32,750 bytes is error 15 until its line ends are
// fixed: the fixed text holds no error, so it is fixed.
TEST(CheckFix, ASourceWhoseErrorTheFixesRemoveIsFixed) {
  TempDir dir;
  std::string lines;
  while (lines.size() < 40000) lines += "; a comment line of the source\n";
  dir.write("LIB/T.TXT", "COMMAND,F,x\n" + lines);
  EXPECT_EQ(runCmdbuild(dir.path(), {"--check"}).exitStatus, 1);
  const ProcessResult run = runCmdbuild(dir.path(), {"--fix"});
  EXPECT_EQ(run.exitStatus, 0) << run.stderrBytes;
  std::string crLf = "COMMAND,F,x\r\n" + lines;
  for (size_t at = crLf.find('\n', 14); at != std::string::npos; at = crLf.find('\n', at + 2)) {
    crLf.insert(at, "\r");
  }
  EXPECT_EQ(dir.read("LIB/T.TXT"), crLf);
  EXPECT_EQ(runCmdbuild(dir.path()).exitStatus, 0);
}

// Errors that the fixes leave: the source is left alone.
TEST(CheckFix, ASourceWhoseErrorsRemainIsLeftAlone) {
  TempDir dir;
  const std::string source =
      "\xEF\xBB\xBF"
      "COMMAND,F,x\r\nCOMMAND\r\n";
  dir.write("LIB/T.TXT", source);
  const ProcessResult run = runCmdbuild(dir.path(), {"--fix"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.stderrBytes.find("LIB/T.TXT: not fixed: its errors remain after the fixes; the "
                                 "source is left as it was\n"),
            std::string::npos)
      << run.stderrBytes;
  EXPECT_EQ(sourcesIn(dir), (Files{{"LIB/T.TXT", source}}));
}

TEST(CheckFix, ALinkedSourceIsRefusedAndLeftIntact) {
  TempDir dir;
  dir.write("elsewhere/T.TXT", "COMMAND,F,x\r\nPARAMS,integer,NULL\r\n");
  dir.write("LIB/H.TXT", "COMMAND,G,x\r\nPARAMS,integer,NULL\r\n");
  fs::create_directories(dir.path() / "LIB");
  fs::create_symlink("../elsewhere/T.TXT", dir.path() / "LIB" / "T.TXT");
  fs::create_hard_link(dir.path() / "LIB" / "H.TXT", dir.path() / "elsewhere" / "H.TXT");
  const ProcessResult run = runCmdbuild(dir.path(), {"--fix"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.stderrBytes.find("LIB/T.TXT: not fixed: it is a symbolic link"), std::string::npos)
      << run.stderrBytes;
  EXPECT_NE(run.stderrBytes.find("LIB/H.TXT: not fixed: it has another hard link"),
            std::string::npos)
      << run.stderrBytes;
  EXPECT_EQ(dir.read("elsewhere/T.TXT"), "COMMAND,F,x\r\nPARAMS,integer,NULL\r\n");
  EXPECT_EQ(dir.read("LIB/H.TXT"), "COMMAND,G,x\r\nPARAMS,integer,NULL\r\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "LIB" / "T.TXT"));
  EXPECT_EQ(fs::hard_link_count(dir.path() / "LIB" / "H.TXT"), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "LIB"), fs::directory_iterator()), 2);
}

// What standard error receives in the in-process runs below.
std::string* errors = nullptr;
int keepError(const char* bytes, size_t count) {
  errors->append(bytes, count);
  return 0;
}

struct FixOutcome {
  int status;
  std::string errors;
};

FixOutcome fixWith(FaultFileSystem& files) {
  std::string said;
  errors = &said;
  host::Host host = heapHost(&files);
  host.writeStandardError = keepError;
  const builder::CheckOptions options;
  const int status = builder::runFixProgram(host, options, builder::FixMode::fix);
  errors = nullptr;
  return {status, said};
}

// A source the caller may not write, a LIB it may not write into, and a
// refused write, permission change, sync or rename of the fixed text: every
// source stays as it was, nothing is left behind, and the run says so.
TEST(CheckFix, EveryRefusedRequestLeavesTheSourcesIntact) {
  const std::string source = "COMMAND,F,x\r\nPARAMS,integer,NULL\r\n";
  struct Case {
    const char* what;
    Fault fault;
    const char* said;
  };
  const Case cases[] = {
      {"an unwritable source",
       {FsCall::openWrite, 1, false, EACCES, {}, "LIB/T.TXT"},
       "LIB/T.TXT: not fixed: it may not be written: Permission denied; "},
      {"an unwritable LIB",
       {FsCall::openWrite, 1, false, EACCES, {}, "LIB/.T.TXT.fix"},
       "LIB/T.TXT: not fixed: LIB may not be written: Permission denied; "},
      {"a refused write",
       {FsCall::write, 1, false, ENOSPC, {}, "LIB/.T.TXT.fix"},
       "LIB/T.TXT: not fixed: its fixed text could not be written: No space left on device; "},
      {"a short write", {FsCall::write, 1, false, 0, size_t{3}, "LIB/.T.TXT.fix"}, nullptr},
      {"a refused permission change",
       {FsCall::setPermissions, 1, false, EPERM, {}, ""},
       "LIB/T.TXT: not fixed: its fixed text could not be written: Operation not permitted; "},
      {"a refused sync",
       {FsCall::sync, 1, false, EIO, {}, ""},
       "LIB/T.TXT: not fixed: its fixed text could not be written: Input/output error; "},
      {"a refused rename",
       {FsCall::rename, 1, false, EXDEV, {}, ""},
       "LIB/T.TXT: not fixed: its fixed text could not be put in its place: Invalid "
       "cross-device link; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("LIB/T.TXT", source);
    WorkingDirectory inside(dir.path());
    host::PosixFileSystem posix;
    FaultFileSystem files(posix);
    files.inject(c.fault);
    const FixOutcome outcome = fixWith(files);
    EXPECT_GT(files.faultsFired(), 0);
    if (c.said == nullptr) {
      // A short write is written on: the fix is made whole.
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      EXPECT_EQ(sourcesIn(dir), (Files{{"LIB/T.TXT", "COMMAND,F,x\r\nPARAMS,INTEGER,NULL\r\n"}}));
      continue;
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(std::string(c.said) + "the source is left as it was\n"),
              std::string::npos)
        << outcome.errors;
    EXPECT_EQ(outcome.errors.find(": fixed: "), std::string::npos) << outcome.errors;
    EXPECT_EQ(sourcesIn(dir), (Files{{"LIB/T.TXT", source}}));
    EXPECT_TRUE(files.openHandles().empty());
  }
}

// Another run holds the directory's lock: nothing is fixed.
TEST(CheckFix, ALockHeldByAnotherRunFixesNothing) {
  const std::string source = "COMMAND,F,x\r\nPARAMS,integer,NULL\r\n";
  TempDir dir;
  dir.write("LIB/T.TXT", source);
  WorkingDirectory inside(dir.path());
  host::PosixFileSystem posix;
  FaultFileSystem files(posix);
  files.failNth(FsCall::lockDirectory, 1, EAGAIN);
  const FixOutcome outcome = fixWith(files);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors, "cmdbuild: not fixed: another run holds the lock on this directory\n");
  EXPECT_EQ(sourcesIn(dir), (Files{{"LIB/T.TXT", source}}));
}

}  // namespace
