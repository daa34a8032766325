// The real binaries under address-space limits (RLIMIT_AS), stepped from the
// least with which cmdbuild gets to its start-up check up to ample: a run out
// of memory ends as any failed run ends, never by a signal, and gives the
// terminal back as it found it.
//
// Not in sanitizer builds: their runtime reserves far more address space
// than any of these limits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/failure_account.h"
#include "support/limited_run.h"
#include "support/pty.h"
#include "support/pty_transcript.h"
#include "support/temp_dir.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr rlim_t kibibyte = 1024;
constexpr rlim_t mebibyte = 1024 * kibibyte;

// A few sources of many commands with long names: the run's memory grows
// by about a mebibyte while the names are collected, in blocks of their own.
constexpr int sourceCount = 4;
constexpr int commandsPerSource = 100;
constexpr size_t nameLength = 1200;

// Above the start-up size, the span that takes a run of that library from
// "Program too big" through running out on the way to completing with room
// to spare, in steps that meet each of those endings many times.
constexpr rlim_t span = 4 * mebibyte;
// The check keeps every cleaned copy in memory from its cleaning to its
// parse, while they fit their bound: a span that reaches past them.
constexpr rlim_t checkSpan = 8 * mebibyte;
constexpr rlim_t headlessStep = 16 * kibibyte;
constexpr rlim_t terminalStep = 64 * kibibyte;

constexpr const char* prlimitPath = "/usr/bin/prlimit";

std::string commandName(int number) {
  const std::string digits = std::to_string(number);
  return "C" + digits + std::string(nameLength - 1 - digits.size(), 'N');
}

// Each command needs the one before it, by its long name.
std::string librarySource(int source) {
  std::string text = "; source " + std::to_string(source) + "\r\n";
  for (int i = 0; i < commandsPerSource; ++i) {
    const int number = source * commandsPerSource + i;
    text += "COMMAND," + commandName(number) + ",remark\r\nPARAMS,INTEGER,WORD,NULL\r\n";
    text += "NEEDS," + commandName(number > 0 ? number - 1 : 0) + ",NULL\r\n";
    text += "BEGIN_ASM\r\n  POP AX\r\n  PUSH AX\r\nEND_ASM\r\n";
  }
  return text;
}

// The last row that holds anything.
// The last row of the transcript, the account of a failure after it left out.
std::string lastRow(const std::string& output) {
  std::string text = withoutAccount(output);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t lineEnd = text.rfind('\n');
  return lineEnd == std::string::npos ? text : text.substr(lineEnd + 1);
}

// Whether the program got loaded under a limit: status 127 is the loader's,
// never the tools'; a signal is what a program with its C++ runtime linked in
// dies of when its pieces cannot all be mapped, before it runs.
bool programLoaded(const ProcessResult& run) {
  return run.exitStatus != 127 && run.termSignal == 0;
}

// The least limit, to a page, with which `loaded` (a run under the limit)
// finds the program loaded.
template <typename Loaded>
rlim_t leastLoadingLimit(Loaded loaded) {
  constexpr rlim_t page = 4 * kibibyte;
  rlim_t tooSmall = mebibyte;
  rlim_t enough = 256 * mebibyte;
  EXPECT_FALSE(loaded(tooSmall));
  EXPECT_TRUE(loaded(enough));
  while (enough - tooSmall > page) {
    const rlim_t middle = (tooSmall + enough) / 2 / page * page;
    (loaded(middle) ? enough : tooSmall) = middle;
  }
  return enough;
}

enum class Ending {
  notLoaded,      // the loader could not map the program: below its start-up size
  programTooBig,  // the start-up check refused
  outOfMemory,    // "Error 7 at pgm-ctr: L", status 7
  complete,       // status 0 and the database of a run without a limit
  other,
};

class MemoryLimits : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(CMDBUILD_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtime cannot run under an address-space limit";
#endif
    for (int source = 0; source < sourceCount; ++source) {
      dir.write("LIB/S" + std::to_string(source) + ".TXT", librarySource(source));
    }
    const ProcessResult unlimited = buildUnder(RLIM_INFINITY);
    ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.stderrBytes;
    completeDatabase = dir.read("COMMAND.DAT");
    completeRow = lastRow(unlimited.stderrBytes);
  }

  // The products of the run before are removed first.
  void clearProducts() const {
    fs::remove(dir.path() / "COMMAND.DAT");
    for (const auto& entry : fs::directory_iterator(dir.path() / "LIB")) {
      if (entry.path().extension() == ".$$$") fs::remove(entry.path());
    }
  }

  ProcessResult buildUnder(rlim_t limit) const {
    clearProducts();
    return runHeadlessWithLimits(CMDBUILD_BINARY, {}, dir.path(), {{RLIMIT_AS, limit}});
  }

  Ending endingOf(const ProcessResult& run) const {
    if (run.termSignal != 0) return Ending::other;
    if (run.exitStatus == 127) return Ending::notLoaded;  // a status the tool never gives
    if (run.exitStatus == 7 && run.stdoutBytes == "Program too big") {
      const bool untouched = run.stderrBytes.empty() && !dir.exists("COMMAND.DAT");
      return untouched ? Ending::programTooBig : Ending::other;
    }
    if (!run.stdoutBytes.empty()) return Ending::other;
    if (run.exitStatus == 7 && isFailureRow(lastRow(run.stderrBytes), 7)) {
      return Ending::outOfMemory;
    }
    if (run.exitStatus == 0 && dir.read("COMMAND.DAT") == completeDatabase) {
      return Ending::complete;
    }
    return Ending::other;
  }

  // The least limit with which cmdbuild is loaded and gets to its start-up
  // check.
  rlim_t startUpSize() const {
    return leastLoadingLimit([&](rlim_t limit) { return programLoaded(buildUnder(limit)); });
  }

  TempDir dir;
  std::string completeDatabase;
  std::string completeRow;
};

std::string describe(rlim_t limit, const ProcessResult& run) {
  return "limit " + std::to_string(limit) + ": status " + std::to_string(run.exitStatus) +
         ", signal " + std::to_string(run.termSignal) + ", output '" + run.stdoutBytes +
         "', last row '" + lastRow(run.stderrBytes) + "'";
}

TEST_F(MemoryLimits, EveryLimitEndsTheRunInAnOrderlyWay) {
  const rlim_t start = startUpSize();
  std::map<Ending, int> seen;
  Ending last = Ending::other;
  for (rlim_t limit = start; limit <= start + span; limit += headlessStep) {
    const ProcessResult run = buildUnder(limit);
    last = endingOf(run);
    ++seen[last];
    EXPECT_TRUE(last != Ending::other && last != Ending::notLoaded) << describe(limit, run);
  }
  EXPECT_EQ(last, Ending::complete) << "the span reaches ample";
  EXPECT_GT(seen[Ending::programTooBig], 0);
  EXPECT_GT(seen[Ending::outOfMemory], 0) << "no limit ran out during the run";
}

// The checker under the same limits: its verdict (this library holds no
// mistake), "Program too big", or status 7 with its last line saying that
// memory ran out: a 7 is never silent.
TEST_F(MemoryLimits, TheCheckGivesItsVerdictOrSaysMemoryRanOut) {
  const auto checkUnder = [&](rlim_t limit) {
    return runHeadlessWithLimits(CMDBUILD_BINARY, {"--check"}, dir.path(), {{RLIMIT_AS, limit}});
  };
  const rlim_t start =
      leastLoadingLimit([&](rlim_t limit) { return programLoaded(checkUnder(limit)); });
  const std::string ranOut =
      "cmdbuild: error: no memory left; the check stopped before its end [code 7]\n";
  std::map<std::string, int> seen;
  for (rlim_t limit = start; limit <= start + checkSpan; limit += headlessStep) {
    const ProcessResult run = checkUnder(limit);
    const std::string context = describe(limit, run);
    ASSERT_EQ(run.termSignal, 0) << context;
    if (run.exitStatus == 7 && run.stdoutBytes == "Program too big") {
      ++seen["too big"];
      EXPECT_EQ(run.stderrBytes, "") << context;
    } else if (run.exitStatus == 7) {
      ++seen["ran out"];
      EXPECT_EQ(run.stdoutBytes, "") << context;
      EXPECT_TRUE(run.stderrBytes.size() >= ranOut.size() &&
                  run.stderrBytes.compare(run.stderrBytes.size() - ranOut.size(), ranOut.size(),
                                          ranOut) == 0)
          << context << ", standard error '" << run.stderrBytes << "'";
    } else {
      ++seen["verdict"];
      EXPECT_EQ(run.exitStatus, 0) << context;
      EXPECT_EQ(run.stderrBytes + run.stdoutBytes, "") << context;
    }
  }
  EXPECT_GT(seen["ran out"], 0) << "no limit ran out during the check";
  EXPECT_GT(seen["verdict"], 0) << "no limit was ample";
  EXPECT_EQ(dir.read("COMMAND.DAT"), completeDatabase) << "the check writes nothing";
}

// At a terminal: the same endings, and the mode and the attributes given
// back. The limit is set by prlimit, which then executes the tool.
TEST_F(MemoryLimits, AtATerminalTheModeIsGivenBack) {
  if (::access(prlimitPath, X_OK) != 0) GTEST_SKIP() << "no prlimit here";
  const rlim_t start = startUpSize();
  TempDir outputs;
  const fs::path standardOutput = outputs.path() / "out";
  std::map<Ending, int> seen;
  for (rlim_t limit = start + terminalStep; limit <= start + span; limit += terminalStep) {
    clearProducts();
    PtyOptions options;
    options.binary = prlimitPath;
    options.arguments = {"--as=" + std::to_string(limit), CMDBUILD_BINARY};
    options.workingDirectory = dir.path().string();
    options.environment = {"LC_ALL=C.UTF-8"};
    options.standardOutputFile = standardOutput.string();
    const PtyResult run = runInPty(options);
    const std::string shown = plainTerminalText(run.output);
    const std::string printed = readFile(standardOutput);
    Ending ending = Ending::other;
    if (run.exited && run.exitStatus == 7 && printed == "Program too big") {
      ending = run.output.empty() ? Ending::programTooBig : Ending::other;
    } else if (run.exited && run.exitStatus == 7 && isFailureRow(lastRow(shown), 7)) {
      ending = Ending::outOfMemory;
    } else if (run.exited && run.exitStatus == 0 && lastRow(shown) == completeRow) {
      ending = Ending::complete;
    }
    ++seen[ending];
    const std::string context = "limit " + std::to_string(limit) + ": " + describe(run);
    EXPECT_NE(ending, Ending::other) << context;
    EXPECT_EQ(modeDifference(run.before, run.after), "") << context;
    if (!run.output.empty()) {
      const size_t reset = run.output.rfind(resetSequence);
      EXPECT_TRUE(reset != std::string::npos && reset > run.output.rfind(clearSequence))
          << "the attributes are reset after the screen was cleared; " << context;
    }
  }
  EXPECT_GT(seen[Ending::outOfMemory], 0) << "no limit ran out during the run";
  EXPECT_GT(seen[Ending::complete], 0);
}

// cmddump walks a file without end in constant memory: endless zeros are
// damaged at the first entry's record, read within a small limit.
TEST(DumpMemoryLimit, EndlessInputIsCheckedInConstantMemory) {
#if defined(CMDBUILD_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime cannot run under an address-space limit";
#endif
  TempDir dir;
  const ProcessResult run = runHeadlessWithLimits(CMDDUMP_BINARY, {"--check", "/dev/zero"},
                                                  dir.path(), {{RLIMIT_AS, 100 * mebibyte}});
  EXPECT_EQ(run.termSignal, 0);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.stderrBytes,
            "cmddump: /dev/zero: entry 1, offset 6: parameter type list has no end marker (-1) "
            "among its 17 elements\n");
}

// Showing a database under every limit from the least that loads cmddump:
// shown, or stopped with its message, never by a signal.
TEST_F(MemoryLimits, DumpEndsWithItsMessageOrShowsTheDatabase) {
  dir.write("db.dat", completeDatabase);
  const auto showUnder = [&](rlim_t limit) {
    return runHeadlessWithLimits(CMDDUMP_BINARY, {"db.dat"}, dir.path(), {{RLIMIT_AS, limit}});
  };
  const rlim_t start =
      leastLoadingLimit([&](rlim_t limit) { return programLoaded(showUnder(limit)); });
  std::map<int, int> statuses;
  for (rlim_t limit = start; limit <= start + span; limit += headlessStep) {
    const ProcessResult run = showUnder(limit);
    ++statuses[run.exitStatus];
    const std::string context = describe(limit, run);
    EXPECT_EQ(run.termSignal, 0) << context;
    if (run.exitStatus == 1) {
      EXPECT_EQ(run.stderrBytes, "cmddump: memory exhausted\n") << context;
    } else {
      EXPECT_EQ(run.exitStatus, 0) << context;
      EXPECT_EQ(run.stderrBytes, "") << context;
    }
  }
  EXPECT_GT(statuses[1], 0) << "no limit ran out";
  EXPECT_GT(statuses[0], 0) << "no limit was ample";
}

}  // namespace
