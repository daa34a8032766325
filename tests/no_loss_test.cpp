// Nothing is lost when a build stops: for generated libraries and a refusal
// at any request, COMMAND.DAT and every cleaned copy left behind are byte
// prefixes of what the complete build writes, every file is closed, and the
// run ends with the refusal's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/whole_build.h"

namespace {

using namespace testing_support;

// A small deterministic generator (xorshift64*), the same on every host.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(below(static_cast<int>(items.size())))];
  }

 private:
  uint64_t state_;
};

std::string padding(Random& random) {
  return std::string(static_cast<size_t>(random.below(3)), ' ');
}

std::string maybeComment(Random& random) { return random.chance(30) ? "  ; note" : ""; }

// Blank lines, lines of spaces and comment lines, as sources have them.
std::string filler(Random& random) {
  std::string lines;
  while (random.chance(35)) {
    const int kind = random.below(3);
    lines += kind == 0 ? "\r\n" : kind == 1 ? "   \r\n" : "; a comment line\r\n";
  }
  return lines;
}

std::string listSection(Random& random, const char* keyword, const std::vector<std::string>& words,
                        int most) {
  std::string section = padding(random) + keyword;
  const int count = random.below(most + 1);
  for (int i = 0; i < count; ++i) {
    // Items on the keyword's line, or on lines of their own.
    section += random.chance(25) ? "\r\n" : ",";
    section += random.pick(words);
  }
  return section + ",NULL" + maybeComment(random) + "\r\n";
}

std::string assemblySection(Random& random) {
  static const std::vector<std::string> instructions = {
      "MOV AX,BX", "PUSH DX", "POP CX",   "ADD AX,0x1234", "CALL NEAR PTR HELPER",
      "RET",       "INT 21H", "XOR AX,AX"};
  std::string section = padding(random) + "BEGIN_ASM\r\n";
  const int lines = random.below(7);
  for (int i = 0; i < lines; ++i) {
    section += padding(random) + random.pick(instructions) + maybeComment(random) + "\r\n";
    section += filler(random);
  }
  return section + "END_ASM\r\n";
}

// 1 to 5 sources of 1 to 4 commands, each with its parameter and needs
// lists and an assembly block in any order, some left out; needs name
// commands of any source, and some no command at all.
FileSet generateLibrary(uint64_t seed) {
  Random random(seed);
  const int sources = 1 + random.below(5);
  std::vector<std::vector<std::string>> names(static_cast<size_t>(sources));
  std::vector<std::string> allNames = {"UNDEFINED"};
  for (int s = 0; s < sources; ++s) {
    const int commands = 1 + random.below(4);
    for (int c = 0; c < commands; ++c) {
      names[static_cast<size_t>(s)].push_back("S" + std::to_string(s) + "CMD" + std::to_string(c));
      allNames.push_back(names[static_cast<size_t>(s)].back());
    }
  }
  const std::vector<std::string> typeWords = {"INTEGER", "WORD", "STRING", "BYTE"};
  FileSet library;
  for (int s = 0; s < sources; ++s) {
    std::string text = filler(random);
    for (const std::string& name : names[static_cast<size_t>(s)]) {
      text += padding(random) + "COMMAND," + name + ",x" + maybeComment(random) + "\r\n";
      text += filler(random);
      const int first = random.below(3);
      for (int i = 0; i < 3; ++i) {
        if (!random.chance(70)) continue;
        const int section = (first + i) % 3;
        if (section == 0) text += listSection(random, "PARAMS", typeWords, 5);
        if (section == 1) text += listSection(random, "NEEDS", allNames, 4);
        if (section == 2) text += assemblySection(random);
        text += filler(random);
      }
    }
    library["LIB/S" + std::to_string(s) + ".TXT"] = text;
  }
  return library;
}

// The refusals a request can meet.
const std::vector<int> refusals = {ENOENT, ENOTDIR, EACCES, EROFS, EIO, EMFILE, ENOSPC};

int codeOf(FsCall kind, int error) {
  switch (error) {
    case ENOENT:
      return kind == FsCall::openWrite ? 76 : 53;  // creating finds no directory
    case ENOTDIR:
      return 76;
    case EACCES:
      return 75;
    case EROFS:
      return 70;
    case EIO:
      return 57;
    case EMFILE:
      return 67;
    case ENOSPC:
      return 61;
  }
  return -1;
}

enum class Outcome { stops, completes, emptyLibrary };

// What refusing the request at `index` of an untouched run with `error` does.
Outcome outcomeOf(const std::vector<FsRequest>& untouched, size_t index, int error) {
  const FsRequest& request = untouched[index];
  // A refusal while closing, or while cutting a file at its close, is ignored.
  if (request.kind == FsCall::close) return Outcome::completes;
  const bool beforeClose = index + 1 < untouched.size() &&
                           untouched[index + 1].kind == FsCall::close &&
                           untouched[index + 1].file == request.file;
  if (request.kind == FsCall::truncate && beforeClose) return Outcome::completes;
  // A file whose length cannot be had is cut to length 0, as it would be anyway.
  if (request.kind == FsCall::size) return Outcome::completes;
  // The answer the untouched run got anyway ("no such file" before creating).
  if (request.error == error) return Outcome::completes;
  // A lookup that finds no exact name falls back to the listing, which finds it.
  if (request.kind == FsCall::probe && error == ENOENT) return Outcome::completes;
  if (request.kind == FsCall::listDirectory && (error == ENOENT || error == ENOTDIR)) {
    // No LIB for the scan is an empty library; no directory for a lookup
    // of a file to create means no other spelling of its name.
    const bool scan = std::none_of(
        untouched.begin(), untouched.begin() + static_cast<std::ptrdiff_t>(index),
        [](const FsRequest& earlier) { return earlier.kind == FsCall::listDirectory; });
    return scan ? Outcome::emptyLibrary : Outcome::completes;
  }
  return Outcome::stops;
}

struct Injection {
  Fault fault;
  Outcome outcome;
  int code;  // of a run that stops
};

// A refusal of the request at `index`: a random errno, or for a write now
// and then a write the system takes only in part.
Injection injectionAt(const std::vector<FsRequest>& untouched, size_t index, Random& random) {
  const FsRequest& request = untouched[index];
  if (request.kind == FsCall::write && random.chance(30)) {
    const auto nth =
        std::count_if(untouched.begin(), untouched.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                      [](const FsRequest& r) { return r.kind == FsCall::write; });
    const auto accepted = static_cast<size_t>(random.below(static_cast<int>(request.count)));
    return {{FsCall::write, static_cast<int>(nth), false, 0, accepted, {}}, Outcome::stops, 61};
  }
  const int error = random.pick(refusals);
  return {{{}, static_cast<int>(index) + 1, false, error, {}, {}},
          outcomeOf(untouched, index, error),
          codeOf(request.kind, error)};
}

std::string describe(const Injection& injection, const FsRequest& request) {
  std::string text = std::string(callName(request.kind)) + " " + request.path;
  if (injection.fault.acceptBytes) {
    return text + " takes " + std::to_string(*injection.fault.acceptBytes) + " of " +
           std::to_string(request.count) + " bytes";
  }
  return text + " refused with errno " + std::to_string(injection.fault.error);
}

void expectOutcome(const FaultedBuild& build, const CompleteBuild& complete, Outcome outcome,
                   int code) {
  EXPECT_EQ(build.faultsFired, 1);
  switch (outcome) {
    case Outcome::stops:
      EXPECT_EQ(build.run.status, code);
      expectFailureRow(build.run, code);
      break;
    case Outcome::completes:
      EXPECT_EQ(build.run.status, 0);
      EXPECT_EQ(build.run.rows, complete.untouched.run.rows);
      EXPECT_EQ(build.products, complete.untouched.products);
      break;
    case Outcome::emptyLibrary:
      EXPECT_EQ(build.run.status, 0);
      EXPECT_EQ(build.products, (FileSet{{"COMMAND.DAT", std::string(2, '\0')}}));
      EXPECT_TRUE(build.handlesLeftOpen.empty());
      return;
  }
  expectNothingLost(build, complete.products);
}

// Every request number for the first libraries, random ones for the rest.
TEST(NoLoss, StoppedBuildsLeavePrefixesOfTheCompleteFiles) {
  constexpr uint64_t everyRequestLibraries = 2;
  constexpr uint64_t libraries = 24;
  constexpr int randomTrials = 8;
  for (uint64_t seed = 1; seed <= libraries && !HasFailure(); ++seed) {
    SCOPED_TRACE("library seed " + std::to_string(seed));
    const FileSet library = generateLibrary(seed);
    const CompleteBuild complete = completeBuild(library);
    const std::vector<FsRequest>& untouched = complete.untouched.requests;
    Random random(seed ^ 0xFA17);
    std::vector<size_t> indexes;
    if (seed <= everyRequestLibraries) {
      for (size_t i = 0; i < untouched.size(); ++i) indexes.push_back(i);
    } else {
      for (int i = 0; i < randomTrials; ++i) {
        indexes.push_back(static_cast<size_t>(random.below(static_cast<int>(untouched.size()))));
      }
    }
    for (const size_t index : indexes) {
      const Injection injection = injectionAt(untouched, index, random);
      SCOPED_TRACE("request " + std::to_string(index + 1) + ": " +
                   describe(injection, untouched[index]));
      const FaultedBuild build =
          buildWithFaults(library, [&](FaultFileSystem& files) { files.inject(injection.fault); });
      expectOutcome(build, complete, injection.outcome, injection.code);
      if (HasFailure()) break;
    }
  }
}

// Refuses the 1st request of a whole build, then the 2nd, and so on, until
// the build completes untouched; then every write in turn takes only half
// its bytes.
TEST(NoLoss, EachRequestRefusedInTurnUntilTheBuildCompletes) {
  const FileSet library = generateLibrary(7);
  const CompleteBuild complete = completeBuild(library);
  const std::vector<FsRequest>& untouched = complete.untouched.requests;
  int nth = 1;
  for (;; ++nth) {
    SCOPED_TRACE("request " + std::to_string(nth));
    const FaultedBuild build =
        buildWithFaults(library, [&](FaultFileSystem& files) { files.failNthRequest(nth, EIO); });
    if (build.faultsFired == 0) {
      EXPECT_EQ(build.run.status, 0);
      EXPECT_EQ(build.products, complete.untouched.products);
      expectNothingLost(build, complete.products);
      break;
    }
    const size_t index = static_cast<size_t>(nth) - 1;
    ASSERT_LT(index, untouched.size());
    expectOutcome(build, complete, outcomeOf(untouched, index, EIO), 57);
    if (HasFailure()) break;
  }
  EXPECT_EQ(nth, static_cast<int>(untouched.size()) + 1) << "the untouched build's requests";

  std::vector<size_t> writeSizes;
  for (const FsRequest& request : untouched) {
    if (request.kind == FsCall::write) writeSizes.push_back(request.count);
  }
  ASSERT_FALSE(writeSizes.empty());
  for (size_t i = 0; i < writeSizes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i + 1) + " takes " + std::to_string(writeSizes[i] / 2) +
                 " of " + std::to_string(writeSizes[i]));
    const FaultedBuild build = buildWithFaults(library, [&](FaultFileSystem& files) {
      files.shortWrite(static_cast<int>(i) + 1, writeSizes[i] / 2);
    });
    expectOutcome(build, complete, Outcome::stops, 61);
    if (HasFailure()) break;
  }
}

}  // namespace
