// Esc and the break key during the include pass, through a pseudo-terminal:
// the run ends at once, leaving the cleaned copies and COMMAND.DAT as far as
// it was written.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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
  std::string source = "COMMAND,BIG,x\r\n";
  for (int i = 0; i < 300000; ++i) source += "alpha,beta,gamma,delta\r\n";
  dir.write("LIB/A.TXT", source);
  PtyOptions options = runIn(dir);
  options.steps = {{"Include commands:\r\r\n  Processing A.TXT", false, 0, "", SIGINT}};
  const PtyResult run = runInPty(options);
  ASSERT_EQ(run.stepsDone, 1u) << describe(run);
  EXPECT_EQ(run.exitStatus, 130) << describe(run);
  EXPECT_EQ(lastRow(run), "  Processing A.TXT");
  EXPECT_EQ(transcriptOf(run).find("Error"), std::string::npos);
  // The file's one command was written when the file ended, before the row's
  // "  ok." would have been shown.
  EXPECT_EQ(dir.read("COMMAND.DAT"), word(1) + entry("BIG", list({-1}), list({-1}), ""));
  EXPECT_TRUE(dir.exists("LIB/A.$$$"));
  EXPECT_EQ(modeDifference(run.before, run.after), "");
}
