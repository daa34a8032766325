// The driver's pieces in-process: the summary fields, the failure message,
// the failure locations and the start-up check.
#include "builder/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/exit_status.h"
#include "base/run_error.h"
#include "builder/passes.h"
#include "host/host.h"
#include "host/terminal_mode.h"
#include "support/test_run.h"
#include "textio/console.h"
#include "textio/end_run.h"
#include "textio/failure_report.h"

namespace {

// Records the screen as text: glyph bytes as they are, "\n" per line end.
class TranscriptScreen final : public host::Screen {
 public:
  int rows() const override { return 25; }
  int columns() const override { return 80; }
  void clear() override { text += "<clear>"; }
  void put(uint8_t byte) override { text.push_back(static_cast<char>(byte)); }
  void lineEnd() override { text += "\n"; }
  void leave() override { text += "<leave>"; }
  std::string text;
};

// A run with the transcript screen, cleared.
class InstalledScreen {
 public:
  InstalledScreen() {
    textio::clearScreen();
    screen.text.clear();
  }
  TranscriptScreen screen;
  testing_support::TestRun run{nullptr, &screen, nullptr};
};

int endStatus(const base::RunError& failure) {
  try {
    textio::reportFailure(failure);
  } catch (const base::RunEnded& ended) {
    return ended.status;
  }
  return -1;
}

}  // namespace

TEST(Summary, NumberFieldsAlignRightAndOverflowWithPercent) {
  struct Case {
    int count;
    const char* three;
    const char* two;
  } cases[] = {
      {0, "  0", " 0"},     {7, "  7", " 7"},         {42, " 42", "42"},
      {999, "999", "%999"}, {1000, "%1000", "%1000"}, {100, "100", "%100"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builder::numberField(c.count, 3).view(), c.three) << c.count;
    EXPECT_EQ(builder::numberField(c.count, 2).view(), c.two) << c.count;
  }
}

TEST(FailureMessage, WithAndWithoutLocation) {
  struct Case {
    bool midRow;
    base::RunError failure;
    std::string expected;
  } cases[] = {
      {true, {base::FailureCode{62}, 1234}, "half row\nError 62 at pgm-ctr: 1234<leave>"},
      {false, {base::FailureCode{62}, 1234}, "row\n\nError 62 at pgm-ctr: 1234<leave>"},
      {true, {base::FailureCode{241}, 0}, "half row\nError 241<leave>"},
      {true,
       {base::FailureCode{5}, 4294967295u},
       "half row\nError 5 at pgm-ctr: 4294967295<leave>"},
  };
  for (const Case& c : cases) {
    InstalledScreen installed;
    if (c.midRow) {
      textio::printString("half row");
    } else {
      textio::printString("row");
      textio::printLineEnd();
    }
    EXPECT_EQ(endStatus(c.failure), c.failure.code);
    EXPECT_EQ(installed.screen.text, c.expected);
  }
}

TEST(FailureMessage, IsNeitherWrappedNorStoppedByABreakRequest) {
  InstalledScreen installed;
  textio::printString(base::ByteString(std::string(70, '.')));
  host::requestBreak();
  EXPECT_EQ(endStatus({base::codePathNotFound, 123456789}), 76);
  host::clearBreakRequest();
  // The message starts in column 1 of its own row and runs on past column 80
  // only by the screen's own wrap, never by a line end put before a piece.
  EXPECT_EQ(installed.screen.text,
            std::string(70, '.') + "\nError 76 at pgm-ctr: 123456789<leave>");
}

TEST(BreakRequest, EndsTheRunAtTheNextScreenTextWithoutAMessage) {
  InstalledScreen installed;
  textio::printString("before");
  host::requestBreak();
  textio::printLineEnd();  // a line end is no check point
  int status = -1;
  try {
    textio::printString("after");
  } catch (const base::RunEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, base::endedByBreak);
  EXPECT_FALSE(host::breakRequested());
  EXPECT_EQ(installed.screen.text, "before\n<leave>");
  host::requestBreak();
  status = -1;
  try {
    textio::printNumber(3);
  } catch (const base::RunEnded& ended) {
    status = ended.status;
  }
  EXPECT_EQ(status, base::endedByBreak);
}

TEST(FailureLocation, EveryCallSiteHasItsOwnStableNonzeroNumber) {
  auto raisedAt = [](int site) -> uint32_t {
    try {
      if (site == 0) base::leftOf(base::ByteString("a"), -1);
      if (site == 1) base::leftOf(base::ByteString("a"), -1);
    } catch (const base::RunError& failure) {
      return failure.failureLocation;
    }
    return 0;
  };
  EXPECT_NE(raisedAt(0), 0u);
  EXPECT_NE(raisedAt(0), raisedAt(1));
}

TEST(FailureLocation, SourceFilesHaveDistinctFileParts) {
  // A location's file part comes from the file's place among the tool's
  // files; a file left out of that list would share the part 0 with others.
  std::set<uint32_t> buckets;
  int files = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(CMDBUILD_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    const uint32_t part = base::locationNumber(entry.path().string(), 1, 1) / 1000000u;
    EXPECT_NE(part, 0u) << entry.path();
    buckets.insert(part);
    ++files;
  }
  EXPECT_EQ(static_cast<int>(buckets.size()), files);
}

namespace {

std::string capturedOutput;

class RecordedOpening final : public host::Console {
 public:
  host::ConsoleDevices open() override {
    opened = true;
    return {};
  }
  bool opened = false;
};

}  // namespace

TEST(StartupCheck, ProgramTooBigWhenTheRunCannotBeHad) {
  RecordedOpening console;
  host::Host starved;  // no file system and no screen: touching them would crash
  starved.console = &console;
  starved.obtainMemory = [](size_t) -> void* { return nullptr; };
  starved.releaseMemory = [](void*) {};
  starved.writeStandardOutput = [](const char* bytes, size_t count) {
    capturedOutput.append(bytes, count);
  };
  capturedOutput.clear();
  EXPECT_EQ(builder::runProgram(starved), base::exitProgramTooBig);
  EXPECT_EQ(capturedOutput, "Program too big");
  EXPECT_FALSE(console.opened);
  EXPECT_EQ(base::activeRunBase(), nullptr) << "no run was started";
}
