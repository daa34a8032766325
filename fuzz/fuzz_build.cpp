// Fuzzes a whole build over an in-memory library of arbitrary sources.
//
// Input layout: chunks separated by "%%%%"; the first four chunks are
// sources, the rest is ignored. A chunk's first byte chooses the source's
// name from sourceNames (byte % 16); when its top three bits are set the
// content is repeated to beyond the longest string, so that the length
// limits are reached. The rest of the chunk is the content. A later chunk
// with the same name replaces the earlier one.
//
// Beside the sources the file system holds decoys: files outside LIB, an old
// COMMAND.DAT, a stale copy whose source is not in the library, a directory
// where a copy would go, a directory that looks like a source.
//
// The library checker reads the same library first, over a file system of
// its own: it must only read, and it must agree with the build: it finds an
// error exactly when the build stops in the library's text.
//
// A run must end complete or with a failure code it can meet on a file
// system that never refuses a request; it must touch nothing but LIB/*.TXT
// (reading), LIB/*.$$$ and COMMAND.DAT; it must leave no file open and no
// string it made alive; a complete run leaves no copy it made; COMMAND.DAT,
// when written, always reads back without damage; the source cmddump
// --source writes back from a complete build's database either builds it
// again or names the entries it cannot express.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/driver.h"
#include "builder/quiet_build.h"
#include "dump/database_reader.h"
#include "dump/source_writer.h"
#include "fuzz_check.h"
#include "host/host.h"
#include "support/test_run.h"
#include "textio/run.h"

namespace {

using testing_support::MemoryFileSystem;

constexpr std::string_view chunkSeparator = "%%%%";
constexpr size_t maxSources = 4;

const std::string sourceNames[16] = {
    "A.TXT",
    "B.TXT",
    "lower.txt",
    "Mixed.Txt",
    "TWO.DOTS.TXT",
    "SPACE NAME.TXT",
    "\x1b[2J.TXT",
    "caf\xc3\xa9.TXT",
    "a.txt",  // equal to A.TXT but for letter case
    ".HIDDEN.TXT",
    "NOTE.DOC",
    "D.TXT",  // its copy's path is a directory
    "COMMAND.TXT",
    "STALE.TXT",  // a copy of it is left from an earlier run
    "LONGNAMEFORASOURCE.TXT",
    "\x01\x7f\xff.TXT",
};

// Files that the run must leave exactly as they are.
const std::map<std::string, std::string> decoyFiles = {
    {"OTHER.TXT", "COMMAND,OUTSIDE,x\r\n"},
    {"LIB.TXT", "not the library\r\n"},
    {"SUB/LIB/A.TXT", "COMMAND,NESTED,x\r\n"},
    {"LIB/OLD.$$$", "left by a run whose source is gone\r\n"},
    {"LIB/SUBDIR.TXT/INNER.TXT", "COMMAND,INNER,x\r\n"},
};

std::vector<std::string_view> chunksOf(std::string_view input) {
  std::vector<std::string_view> chunks;
  for (;;) {
    const size_t at = input.find(chunkSeparator);
    chunks.push_back(input.substr(0, at));
    if (at == std::string_view::npos || chunks.size() == maxSources) return chunks;
    input.remove_prefix(at + chunkSeparator.size());
  }
}

std::string contentOf(std::string_view bytes, bool beyondLongestString) {
  std::string content(bytes);
  if (!beyondLongestString || content.empty()) return content;
  while (content.size() <= static_cast<size_t>(base::maxStringLength) + 300) content += bytes;
  return content;
}

void fillLibrary(MemoryFileSystem& files, std::string_view input) {
  for (const auto& [path, bytes] : decoyFiles) files.addFile(path, bytes);
  files.addFile("COMMAND.DAT", "an old database");
  files.addFile("LIB/STALE.$$$", "an old copy");
  files.addDirectory("LIB/D.$$$");
  for (std::string_view chunk : chunksOf(input)) {
    const uint8_t selector = chunk.empty() ? 0 : static_cast<uint8_t>(chunk[0]);
    if (!chunk.empty()) chunk.remove_prefix(1);
    files.addFile("LIB/" + sourceNames[selector % 16], contentOf(chunk, (selector & 0xE0) == 0xE0));
  }
}

// Counts the columns of the row and refuses a glyph past the last one: the
// console model must wrap before that.
class CheckingScreen final : public host::Screen {
 public:
  int rows() const override { return 25; }
  int columns() const override { return 80; }
  void clear() override { column_ = 0; }
  void put(uint8_t) override {
    FUZZ_CHECK(column_ < columns());
    ++column_;
  }
  void lineEnd() override { column_ = 0; }
  void leave() override {}

 private:
  int column_ = 0;
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isCopyPath(std::string_view path) {
  return startsWith(path, "LIB/") && endsWith(path, ".$$$") &&
         path.find('/', 4) == std::string_view::npos;
}

// The failures a build can meet when no request of the file system fails:
// 9 a table or list is full, 15 a string too long, 62 a read past the end,
// 64 two sources equal but for letter case, 75 a copy's path is a directory.
bool isExpectedStatus(int status) {
  switch (status) {
    case 0:
    case 9:
    case 15:
    case 62:
    case 64:
    case 75:
      return true;
    default:
      return false;
  }
}

void checkTouchedPaths(const MemoryFileSystem& files) {
  for (const MemoryFileSystem::Access& access : files.accesses()) {
    if (access.path == "COMMAND.DAT") continue;
    if (access.touch == MemoryFileSystem::Touch::openRead) {
      FUZZ_CHECK(startsWith(access.path, "LIB/"));
      FUZZ_CHECK(access.path.find('/', 4) == std::string::npos);
    } else {
      FUZZ_CHECK(isCopyPath(access.path));
    }
  }
}

void checkUnchanged(const MemoryFileSystem& files,
                    const std::map<std::string, std::string>& before) {
  for (const auto& [path, bytes] : before) {
    if (path == "COMMAND.DAT" || isCopyPath(path)) continue;
    FUZZ_CHECK(files.hasFile(path));
    FUZZ_CHECK(files.file(path) == bytes);
  }
  // A copy whose source is not in the library stays as it was.
  FUZZ_CHECK(files.hasFile("LIB/OLD.$$$"));
  FUZZ_CHECK(files.file("LIB/OLD.$$$") == before.at("LIB/OLD.$$$"));
  for (const std::string& path : files.filePaths()) {
    FUZZ_CHECK(before.count(path) != 0 || path == "COMMAND.DAT" || isCopyPath(path));
  }
}

// A complete run removes every copy it wrote.
void checkNoCopyLeft(const MemoryFileSystem& files) {
  for (const MemoryFileSystem::Access& access : files.accesses()) {
    if (access.touch == MemoryFileSystem::Touch::truncate && isCopyPath(access.path)) {
      FUZZ_CHECK(!files.hasFile(access.path));
    }
  }
}

bool wasWritten(const MemoryFileSystem& files, const std::string& path) {
  for (const MemoryFileSystem::Access& access : files.accesses()) {
    if (access.touch == MemoryFileSystem::Touch::truncate && access.path == path) return true;
  }
  return false;
}

void checkDatabase(const MemoryFileSystem& files) {
  const std::string& bytes = files.file("COMMAND.DAT");
  const dump::Database database =
      dump::readDatabase(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  FUZZ_CHECK(!database.damage);
}

// What --source says of a database the build made: only entries it cannot
// express (with their reasons), or a count that differs from the entries;
// never an entry that comes back different or a source that does not build.
void checkSourceRoundTrip(const std::string& bytes) {
  dump::MemoryInput input(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  const dump::Rebuild rebuild = [](host::FileSystem& files) {
    const builder::QuietBuild built = builder::buildQuietly(files);
    return dump::RebuildOutcome{built.status, built.lastRow};
  };
  const char* folder = std::getenv("TMPDIR");
  const dump::SourceResult result =
      dump::writeSource(input, rebuild, folder != nullptr && *folder != '\0' ? folder : "/tmp",
                        [](const std::string&) { return 0; });
  for (const std::string& problem : result.problems) {
    FUZZ_CHECK(problem.find(" cannot be written as source: ") != std::string::npos ||
               problem.find("no source is written") != std::string::npos);
  }
}

std::map<std::string, std::string> snapshot(const MemoryFileSystem& files) {
  std::map<std::string, std::string> contents;
  for (const std::string& path : files.filePaths()) contents[path] = files.file(path);
  return contents;
}

// What the build writes on standard error: the account of its failure.
std::string& buildAccount() {
  static std::string account;
  return account;
}

// The build over the files, in a run of its own on the checking screen;
// `stringsLeft` is the number of strings made in the run that outlived it.
int runBuild(MemoryFileSystem& files, int& stringsLeft) {
  CheckingScreen screen;
  testing_support::TestRun run(&files, &screen, nullptr);
  buildAccount().clear();
  textio::run().host.writeStandardError = [](const char* bytes, size_t count) {
    buildAccount().append(bytes, count);
    return 0;
  };
  const int status = builder::runBuild();
  stringsLeft = run.finish();
  return status;
}

// The check, and the error it says a build stops at.
int runCheck(MemoryFileSystem& files, builder::Diagnostic& stop) {
  host::Host checking;
  checking.files = &files;
  checking.obtainMemory = [](size_t size) { return std::malloc(size); };
  checking.releaseMemory = [](void* block) { std::free(block); };
  checking.writeStandardOutput = [](const char*, size_t) { std::abort(); };
  return builder::runCheckProgram(checking, builder::CheckOptions(), &stop);
}

void checkOnlyRead(const MemoryFileSystem& files) {
  for (const MemoryFileSystem::Access& access : files.accesses()) {
    FUZZ_CHECK(access.touch == MemoryFileSystem::Touch::openRead);
  }
  FUZZ_CHECK(files.openHandleCount() == 0);
}

// The checker finds an error exactly when the build stops in the library's
// text, and the error it says the build stops at has the build's code and
// the place the build's account names; a copy's path that is a directory
// (75) is no part of the text.
void checkAgreement(int checkStatus, const builder::Diagnostic& stop, int buildStatus) {
  FUZZ_CHECK(checkStatus == 0 || checkStatus == 1);
  if (buildStatus == 75) return;
  FUZZ_CHECK((checkStatus == 1) == (buildStatus != 0));
  if (buildStatus == 0) return;
  FUZZ_CHECK(stop.error);
  FUZZ_CHECK(stop.code == buildStatus);
  const std::string place = builder::diagnosticLocation(stop);
  if (!place.empty()) FUZZ_CHECK(buildAccount().find(place + ": error") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  MemoryFileSystem checked;
  fillLibrary(checked, input);
  builder::Diagnostic stop;
  const int checkStatus = runCheck(checked, stop);
  checkOnlyRead(checked);
  MemoryFileSystem files;
  fillLibrary(files, input);
  const std::map<std::string, std::string> before = snapshot(files);
  int stringsLeft = -1;
  const int status = runBuild(files, stringsLeft);
  checkAgreement(checkStatus, stop, status);
  FUZZ_CHECK(isExpectedStatus(status));
  // However the run ended, nothing of it outlives it.
  FUZZ_CHECK(stringsLeft == 0);
  FUZZ_CHECK(files.openHandleCount() == 0);
  checkTouchedPaths(files);
  checkUnchanged(files, before);
  if (status == 0) {
    checkNoCopyLeft(files);
    FUZZ_CHECK(wasWritten(files, "COMMAND.DAT"));
    checkSourceRoundTrip(files.file("COMMAND.DAT"));
  }
  if (wasWritten(files, "COMMAND.DAT")) checkDatabase(files);
  return 0;
}
