// The terminal's mode given back at the end of a run at a terminal while the
// kernel refuses that request (through strace): EINTR is asked again; any
// other refusal leaves one line on standard error that says so and how to
// mend it, and the run's exit status stays its own.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/pty.h"
#include "support/strace.h"
#include "support/temp_dir.h"

namespace {

using namespace testing_support;

const char* const notRestored =
    "cmdbuild: the terminal's mode could not be restored (Input/output error); "
    "'stty sane' restores it";

struct Library {
  const char* name;
  const char* source;
  int status;
};

const Library libraries[] = {
    {"Complete", "COMMAND,A,x\r\nBEGIN_ASM\r\n  RET\r\nEND_ASM\r\n", 0},
    {"Failing", "COMMAND,A,x\r\nCOMMAND", 62},  // the text ends where a name is due
};

class TerminalModeRestore : public testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    strace_ = straceProgram();
    ASSERT_FALSE(strace_.empty()) << "strace is not installed (scripts/install-deps.sh --tests)";
    if (const std::string refusal = straceRefusal(strace_); !refusal.empty()) {
      GTEST_SKIP() << refusal;
    }
    dir_.write("LIB/A.TXT", GetParam().source);
  }

  PtyResult run(const std::vector<std::string>& straceOptions) {
    PtyOptions options;
    options.binary = strace_;
    options.arguments = {"-f", "-qq", "-o", (traces_.path() / "trace").string()};
    options.arguments.insert(options.arguments.end(), straceOptions.begin(), straceOptions.end());
    options.arguments.push_back("--");
    options.arguments.push_back(CMDBUILD_BINARY);
    options.workingDirectory = dir_.path().string();
    options.environment = {"LC_ALL=C.UTF-8"};
    return runInPty(options);
  }

  // Which of the run's ioctl calls is the last that sets the terminal's
  // mode: the one that gives the saved mode back.
  int lastModeSetting() {
    run({"-e", "trace=ioctl"});
    std::istringstream lines(readFile(traces_.path() / "trace"));
    std::string line;
    int count = 0, last = 0;
    while (std::getline(lines, line)) {
      if (line.find(" ioctl(") == std::string::npos) continue;
      ++count;
      if (line.find("TCSETS") != std::string::npos) last = count;
    }
    return last;
  }

  // A run whose request that gives the saved mode back is refused once.
  PtyResult runWithRestoreRefused(const char* error) {
    const int k = lastModeSetting();
    EXPECT_GT(k, 0) << "no request set the terminal's mode";
    return run({"-e", "trace=ioctl", "-e",
                std::string("inject=ioctl:error=") + error + ":when=" + std::to_string(k)});
  }

  std::string strace_;
  TempDir dir_;
  TempDir traces_;
};

TEST_P(TerminalModeRestore, AnInterruptedRestoreIsMadeAgain) {
  const PtyResult result = runWithRestoreRefused("EINTR");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, GetParam().status);
  EXPECT_EQ(modeDifference(result.before, result.after), "");
  EXPECT_EQ(result.output.find("could not be restored"), std::string::npos) << result.output;
}

TEST_P(TerminalModeRestore, ARefusedRestoreIsSaidAndTheStatusStays) {
  const PtyResult result = runWithRestoreRefused("EIO");
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, GetParam().status);
  EXPECT_NE(modeDifference(result.before, result.after), "") << "the refusal did not happen";
  const size_t said = result.output.find(notRestored);
  ASSERT_NE(said, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find(notRestored, said + 1), std::string::npos) << "said twice";
}

INSTANTIATE_TEST_SUITE_P(Runs, TerminalModeRestore, testing::ValuesIn(libraries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
