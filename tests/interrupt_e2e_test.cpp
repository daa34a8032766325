// Esc and the break key during the include pass, through a pseudo-terminal:
// the run ends at once, leaving the cleaned copies and COMMAND.DAT as far as
// it was written.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/database_bytes.h"
#include "support/pty.h"
#include "support/pty_transcript.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

PtyOptions runIn(const TempDir& dir) {
  PtyOptions options;
  options.binary = CMDBUILD_BINARY;
  options.workingDirectory = dir.path().string();
  options.environment = {"LC_ALL=C.UTF-8"};
  return options;
}

// The last row the terminal shows, without its line end.
std::string lastRow(const PtyResult& run) {
  std::string transcript = shownTranscript(run);
  if (transcript.ends_with('\n')) transcript.pop_back();
  return transcript.substr(transcript.rfind('\n') + 1);
}

// One definition and then lines enough that a run or a check lasts a while.
std::string longSource(int lines) {
  std::string source = "COMMAND,BIG,x\r\n";
  for (int i = 0; i < lines; ++i) source += "alpha,beta,gamma,delta\r\n";
  return source;
}

}  // namespace

// Esc pressed once or several times while the tool is busy (the presses
// queue up, as the cleaning pass polls no key): every count stops the run.
TEST(Interrupt, EscTypedAheadEndsTheRunAtTheFirstPollOfTheIncludePass) {
  for (int presses = 1; presses <= 6; ++presses) {
    SCOPED_TRACE(std::to_string(presses) + " Esc");
    TempDir dir;
    dir.write("LIB/A.TXT", "COMMAND,FIRST,x\r\nCOMMAND,SECOND,x\r\n");
    PtyOptions options = runIn(dir);
    options.typedAhead = std::string(static_cast<size_t>(presses), '\x1b');
    const PtyResult run = runInPty(options);
    EXPECT_EQ(run.exitStatus, 130) << describe(run);
    EXPECT_EQ(lastRow(run), "  Processing A.TXT") << "no \"  ok.\", no message, no summary";
    EXPECT_NE(transcriptOf(run).find("Include commands:\n  Processing A.TXT"), std::string::npos);
    // The first step started FIRST; the Esc came before it was written.
    EXPECT_EQ(dir.read("COMMAND.DAT"), word(2));
    EXPECT_TRUE(dir.exists("LIB/A.$$$"));
    EXPECT_EQ(modeDifference(run.before, run.after), "");
  }
}

TEST(Interrupt, BreakDuringTheIncludePassEndsWhereTheRowsOkWouldBe) {
  TempDir dir;
  // Long enough to parse that the break arrives while the file is read.
  dir.write("LIB/A.TXT", longSource(300000));
  PtyOptions options = runIn(dir);
  options.steps = {{"Include commands:\r\r\n  Processing A.TXT", false, 0, "", SIGINT}};
  const PtyResult run = runInPty(options);
  ASSERT_EQ(run.stepsDone, 1u) << describe(run);
  EXPECT_EQ(endOf(run), "signal INT") << describe(run);
  EXPECT_EQ(lastRow(run), "  Processing A.TXT");
  EXPECT_EQ(transcriptOf(run).find("Error"), std::string::npos);
  // The file's one command was written when the file ended, before the row's
  // "  ok." would have been shown.
  EXPECT_EQ(dir.read("COMMAND.DAT"), word(1) + entry("BIG", list({-1}), list({-1}), ""));
  EXPECT_TRUE(dir.exists("LIB/A.$$$"));
  EXPECT_EQ(modeDifference(run.before, run.after), "");
}

// Ctrl+C in the first run of a shell loop: the run cleans up, then ends by
// SIGINT, so the shell stops its loop too (an exit status of 130 would let
// it go on with the next run) and a shell around it sees 130.
TEST(Interrupt, CtrlCStopsTheShellLoopAroundTheRun) {
  TempDir dir;
  dir.write("a/LIB/A.TXT", longSource(300000));
  for (const char* next : {"b/LIB/A.TXT", "c/LIB/A.TXT"}) dir.write(next, "COMMAND,A,x\r\n");
  dir.write("loop.sh",
            "for d in a b c; do\n"
            "  \"$CMDBUILD\" -C \"$d\"\n"
            "  echo \"after $d: $?\"\n"
            "done\n");
  PtyOptions options = runIn(dir);
  options.binary = "/bin/bash";
  // The outer shell only catches SIGINT (its children get the default) and
  // tells how the loop ended.
  options.arguments = {"-c", "trap : INT; bash loop.sh; echo \"loop status $?\""};
  options.environment.push_back(std::string("CMDBUILD=") + CMDBUILD_BINARY);
  options.steps = {{"Include commands:\r\r\n  Processing A.TXT", false, 0, "\x03", 0}};
  const PtyResult run = runInPty(options);
  ASSERT_EQ(run.stepsDone, 1u) << describe(run);
  EXPECT_EQ(endOf(run), "status 0") << describe(run);
  EXPECT_NE(run.output.find("loop status 130"), std::string::npos) << describe(run);
  EXPECT_EQ(run.output.find("after "), std::string::npos) << "the loop went on:\n" << describe(run);
  EXPECT_TRUE(dir.exists("a/LIB/A.$$$")) << "the first run was stopped";
  EXPECT_FALSE(dir.exists("b/COMMAND.DAT"));
  EXPECT_FALSE(dir.exists("c/COMMAND.DAT"));
  EXPECT_EQ(modeDifference(run.before, run.after), "");
}

// The checker and cmddump change no terminal mode and leave nothing
// half-written that matters: Ctrl+C ends them at once, by SIGINT.
TEST(Interrupt, CtrlCEndsTheCheckAndCmddumpAtOnce) {
  TempDir dir;
  dir.write("LIB/A.TXT", longSource(1000000));
  struct Case {
    std::string binary;
    std::vector<std::string> arguments;
  } cases[] = {{CMDBUILD_BINARY, {"--check"}},
               {CMDDUMP_BINARY, {"-"}}};  // cmddump reads the terminal
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    PtyOptions options = runIn(dir);
    options.binary = c.binary;
    options.arguments = c.arguments;
    options.steps = {{"", false, 200, "\x03", 0}};
    const PtyResult run = runInPty(options);
    EXPECT_EQ(endOf(run), "signal INT") << describe(run);
    EXPECT_EQ(run.output, "^C") << "the terminal echoes the key; no report, no message";
    EXPECT_EQ(modeDifference(run.before, run.after), "");
  }
}
