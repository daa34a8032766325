/*
 * Runs the real binary with arguments that must not start a build, and checks its answer, its exit
 * status and that the files stay as they were. Help and version answer on standard output with
 * status 0, while refused arguments get a message and the usage on standard error with status 2.
 * Each run has its own temporary library, so that a build started by mistake would show.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

using namespace testing_support;
TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  struct Case {
    std::string argument, mustContain;
  } cases[] = {
      {"--help", "Usage: cmdbuild"},
      {"--help", "Exit status:"},
      {"--help", "  61   disk full"},
      {"--version", "cmdbuild 1.0.0\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("LIB/A.TXT", "COMMAND,A,x\r\n");
    dir.write("COMMAND.DAT", "old database");
    const auto before = treeBelow(dir.path());
    const ProcessResult run = runCmdbuild(dir.path(), {c.argument});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.stdoutBytes.find(c.mustContain), std::string::npos) << c.argument;
    EXPECT_EQ(run.stderrBytes, "") << "no transcript row, so the screen was not used";
    EXPECT_EQ(treeBelow(dir.path()), before);
    EXPECT_EQ(dir.read("COMMAND.DAT"), "old database");
  }
}

TEST(CommandLine, AnyOtherArgumentIsRefusedWithStatusTwo) {
  // Covers a stray word, a good option with something behind it, an unsupported short form and an
  // empty argument.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"extra"}, {"--help", "x"}, {"-h"}, {""}}) {
    TempDir dir;
    dir.write("LIB/A.TXT", "COMMAND,A,x\r\n");
    const auto before = treeBelow(dir.path());
    const ProcessResult run = runCmdbuild(dir.path(), arguments);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_NE(run.stderrBytes.find("Usage: cmdbuild"), std::string::npos);
    EXPECT_EQ(run.stderrBytes.find("cmdbuild: "), 0u);
    EXPECT_EQ(treeBelow(dir.path()), before);
  }
}
