// DOS paths on the host: the lookup of each component, creation under the
// upper-cased name, deletion of exactly one file, and the codes of names
// that cannot be used.
#include "host/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "support/test_run.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace {

using testing_support::failureCode;
using testing_support::FileSandbox;
using testing_support::FsCall;
using testing_support::readFile;
using testing_support::writeFile;

// Creates each file of the list, with the directories on its way; the file
// holds its own path, so a test can tell which one was opened.
void makeFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::filesystem::path file(path);
    // A bare name such as "lib" has an empty parent, so there is no directory to create; the cases
    // that need lib to be a plain file rely on this.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    writeFile(path, path);
  }
}

// One lookup and its expected result. When directoryMissing is set, hostPath ends at the first
// component that was not found, in upper case: LIB\SUB\A.TXT with only lib/a.txt present gives
// lib/SUB. With both flags false the directory was found but the file was not, and hostPath is the
// name it would be created under.
struct LookupCase {
  const char* name;
  std::vector<std::string> files;
  const char* dosPath;
  const char* hostPath;
  bool exists;
  bool directoryMissing;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LookupCase; without it a failing case would be printed as raw bytes.
void PrintTo(const LookupCase& testCase, std::ostream* os) { *os << testCase.name; }

// The order of preference is the upper-cased name first, then the first match in byte order.
// "Exact" means equal to the upper-cased form, not to the typed one: lib\foo.$$$ takes LIB/FOO.$$$
// although lib/foo.$$$ exists. In byte order capitals come before small letters, so Foo.txt (0x46)
// wins over fOO.txt (0x66). Bytes outside ASCII match only themselves, while the .TXT beside them
// still folds.
const LookupCase lookupCases[] = {
    {"LowerCaseDirectoryAndFile", {"lib/foo.$$$"}, "LIB\\FOO.$$$", "lib/foo.$$$", true, false},
    {"MixedCase", {"Lib/FOO.$$$"}, "LIB\\FOO.$$$", "Lib/FOO.$$$", true, false},
    {"ExactDirectoryPreferred",
     {"lib/foo.$$$", "LIB/FOO.$$$", "Lib/x"},
     "lib\\foo.$$$",
     "LIB/FOO.$$$",
     true,
     false},
    {"ExactFilePreferred",
     {"lib/foo.txt", "lib/FOO.TXT", "lib/Foo.txt"},
     "LIB\\FOO.TXT",
     "lib/FOO.TXT",
     true,
     false},
    {"FirstInByteOrderOfFiles",
     {"lib/foo.txt", "lib/fOO.txt", "lib/Foo.txt"},
     "LIB\\FOO.TXT",
     "lib/Foo.txt",
     true,
     false},
    {"FirstInByteOrderOfDirectories", {"lib/a", "lIB/a", "Lib/a"}, "LIB\\A", "Lib/a", true, false},
    {"NewFileGetsTheUpperCasedName",
     {"lib/other.txt"},
     "LIB\\foo.$$$",
     "lib/FOO.$$$",
     false,
     false},
    {"OnlyAsciiLettersFold", {"lib/\x9A.txt"}, "LIB\\\x81.TXT", "lib/\x81.TXT", false, false},
    {"NonAsciiNameMatchesItself", {"lib/\x81.txt"}, "LIB\\\x81.TXT", "lib/\x81.txt", true, false},
    {"RepeatedSeparators", {"lib/a.txt"}, "LIB\\\\A.TXT", "lib/a.txt", true, false},
    {"MissingDirectory", {"lib/a.txt"}, "NODIR\\A.TXT", "NODIR", false, true},
    {"MissingDirectoryDeeper", {"lib/a.txt"}, "LIB\\SUB\\A.TXT", "lib/SUB", false, true},
};

class DosPathLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DosPathLookup, ResolvesEachComponent) {
  const LookupCase& testCase = GetParam();
  FileSandbox sandbox;
  makeFiles(testCase.files);
  // The result is taken by value because the temporary resolver ends with this statement, and the
  // room it keeps for its result ends with it.
  const host::ResolvedPath resolved = host::DosPaths(&sandbox.files).resolve(testCase.dosPath);
  EXPECT_EQ(resolved.hostPath, testCase.hostPath);
  EXPECT_EQ(resolved.exists, testCase.exists);
  EXPECT_EQ(resolved.directoryMissing, testCase.directoryMissing);
  // A file or directory that is not there is an ordinary answer told by the two flags; error stays
  // 0 for it.
  EXPECT_EQ(resolved.error, 0);
}

// The case name becomes the last part of the test's name, so it must be unique in the table and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(DosPath, DosPathLookup, ::testing::ValuesIn(lookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One resolver keeps the room of its result from one lookup to the next:
// each result must still be that path's alone, whatever came before it.
struct SequenceStep {
  std::string dosPath;
  std::string hostPath;
  bool exists;
  bool directoryMissing;
  int error;
};

TEST(DosPath, EachLookupOfOneResolverHasItsOwnResult) {
  FileSandbox sandbox;
  makeFiles({"lib/a.txt", "lib/sub/b.txt"});
  // 300 bytes is more than the 255 that common Linux file systems allow for one name, which is
  // where ENAMETOOLONG comes from.
  const std::string tooLong(300, 'N');
  // The steps mix long and short results, flags and an error, so that anything left over from the
  // step before would show. They also fix the handling of separators: a leading or trailing one is
  // dropped, and a path of nothing else resolves to the empty string.
  const std::vector<SequenceStep> steps = {
      {"lib\\sub\\b.txt", "lib/sub/b.txt", true, false, 0},
      {"NODIR\\A.TXT", "NODIR", false, true, 0},
      {"LIB\\" + tooLong, "lib/" + tooLong, false, false, ENAMETOOLONG},
      {"a", "A", false, false, 0},
      {"\\", "", false, false, 0},
      {"LIB\\SUB\\NEW.$$$\\", "lib/sub/NEW.$$$", false, false, 0},
      {"\\LIB\\A.TXT", "lib/a.txt", true, false, 0},
  };
  host::DosPaths paths(&sandbox.files);
  // The second pass runs backwards, so a step meets a different predecessor: "a" follows the
  // too-long name in the first pass and "\" in the second. The last step of the first pass is also
  // the first of the second, which repeats one path directly.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const SequenceStep& step = pass == 0 ? steps[i] : steps[steps.size() - 1 - i];
      SCOPED_TRACE(step.dosPath);
      // Unlike the copy in ResolvesEachComponent, this is a reference, so the checks must come
      // before the next resolve.
      const host::ResolvedPath& resolved = paths.resolve(step.dosPath);
      EXPECT_EQ(resolved.hostPath, step.hostPath);
      EXPECT_EQ(resolved.exists, step.exists);
      EXPECT_EQ(resolved.directoryMissing, step.directoryMissing);
      EXPECT_EQ(resolved.error, step.error);
    }
  }
}

TEST(DosPath, OpenInputReadsTheFileFoundIgnoringCase) {
  FileSandbox sandbox;
  makeFiles({"lib/foo.txt"});
  textio::openInput("LIB\\FOO.TXT", 1);
  // makeFiles wrote the file's own path into it, so the line read back names the spelling that was
  // opened.
  EXPECT_EQ(textio::readLine(1), "lib/foo.txt");
}

TEST(DosPath, ANewFileIsCreatedUpperCasedInTheExistingDirectory) {
  FileSandbox sandbox;
  makeFiles({"lib/foo.txt"});
  textio::openOwnOutput("LIB\\foo.$$$", 2);
  textio::writeString(2, "copy");
  textio::closeFile(2);
  EXPECT_EQ(readFile("lib/FOO.$$$"), "copy");
  // Only the new file's name is upper-cased; the directory keeps its spelling. These checks need a
  // case-sensitive file system, since otherwise LIB and lib would be one entry.
  EXPECT_FALSE(sandbox.directory.exists("LIB"));
  EXPECT_FALSE(sandbox.directory.exists("lib/foo.$$$"));
}

TEST(DosPath, AnExistingCopyIsRewrittenUnderItsOwnName) {
  FileSandbox sandbox;
  makeFiles({"lib/foo.$$$"});
  textio::openOwnOutput("LIB\\FOO.$$$", 2);
  textio::writeString(2, "new");
  textio::closeFile(2);
  // The file held its own 11-byte path before; reading back exactly "new" shows it was emptied and
  // not just overwritten at its start.
  EXPECT_EQ(readFile("lib/foo.$$$"), "new");
  EXPECT_FALSE(sandbox.directory.exists("lib/FOO.$$$"));
}

TEST(DosPath, DeleteRemovesExactlyTheOneFile) {
  FileSandbox sandbox;
  makeFiles({"lib/A.$$$", "lib/a.$$$", "lib/B.$$$", "lib/A.TXT"});
  // The typed a.$$$ equals one of the files, yet A.$$$ is the one removed, because the name is
  // upper-cased before the exact match is tried.
  textio::deleteFiles("LIB\\a.$$$");
  EXPECT_FALSE(sandbox.directory.exists("lib/A.$$$"));
  for (const char* kept : {"lib/a.$$$", "lib/B.$$$", "lib/A.TXT"}) {
    EXPECT_TRUE(sandbox.directory.exists(kept));
  }
  // The request log shows that a single removal was asked for, which the existence checks alone
  // could not prove.
  const auto removed = sandbox.files.requestsOf(FsCall::remove);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].path, "lib/A.$$$");
}

TEST(DosPath, DeleteFindsTheFileIgnoringCase) {
  FileSandbox sandbox;
  makeFiles({"lib/foo.$$$"});
  textio::deleteFiles("LIB\\FOO.$$$");
  EXPECT_FALSE(sandbox.directory.exists("lib/foo.$$$"));
}

TEST(DosPath, WildcardsAreNeverExpanded) {
  FileSandbox sandbox;
  makeFiles({"lib/A.$$$", "lib/B.$$$"});
  EXPECT_EQ(failureCode([] { textio::deleteFiles("LIB\\*.$$$"); }), 64);
  EXPECT_EQ(failureCode([] { textio::deleteFiles("LIB\\?.$$$"); }), 64);
  EXPECT_TRUE(sandbox.directory.exists("lib/A.$$$"));
  EXPECT_TRUE(sandbox.directory.exists("lib/B.$$$"));
  // The refusal comes before the file system is asked anything. makeFiles works past the recorded
  // file system, so its own work does not appear in this log.
  EXPECT_TRUE(sandbox.files.requests().empty());
}

// The operation is a plain function pointer, so its lambda can capture nothing; values such as the
// long name are therefore built inside it.
struct CodeCase {
  const char* name;
  std::vector<std::string> files;
  void (*operation)();
  int code;
};

void PrintTo(const CodeCase& testCase, std::ostream* os) { *os << testCase.name; }

std::string longName() { return std::string(296, 'N') + ".TXT"; }

// The files decide which code is due. Deleting LIB\A.$$$ gives 53 when lib exists without that
// file, 76 when lib is absent and 75 when the name is a directory. A plain file in a directory's
// place counts as a missing directory, 76. A name too long for the host gives 64, also where it
// stands for a directory.
const CodeCase codeCases[] = {
    {"DeleteMissingFile", {"lib/a.txt"}, [] { textio::deleteFiles("LIB\\A.$$$"); }, 53},
    {"DeleteInMissingDirectory", {}, [] { textio::deleteFiles("LIB\\A.$$$"); }, 76},
    {"DeleteADirectory", {"lib/a.$$$/x"}, [] { textio::deleteFiles("LIB\\A.$$$"); }, 75},
    {"InputInMissingDirectory", {}, [] { textio::openInput("LIB\\A.TXT", 1); }, 76},
    {"OutputInMissingDirectory", {}, [] { textio::openOutput("LIB\\A.$$$", 2); }, 76},
    {"InputInMissingSubdirectory",
     {"lib/a.txt"},
     [] { textio::openInput("LIB\\S\\A.TXT", 1); },
     76},
    {"OutputThroughAFile", {"lib"}, [] { textio::openOutput("LIB\\A.$$$", 2); }, 76},
    {"InputThroughAFile", {"lib"}, [] { textio::openInput("LIB\\A.TXT", 1); }, 76},
    {"InputLongName", {}, [] { textio::openInput(longName().c_str(), 1); }, 64},
    {"OutputLongName",
     {"lib/a.txt"},
     [] { textio::openOutput(("LIB\\" + longName()).c_str(), 2); },
     64},
    {"OutputLongDirectoryName",
     {},
     [] { textio::openOutput((longName() + "\\A.$$$").c_str(), 2); },
     64},
    {"DeleteLongName", {}, [] { textio::deleteFiles(longName().c_str()); }, 64},
};

class DosPathCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DosPathCodes, RaiseTheirCode) {
  FileSandbox sandbox;
  makeFiles(GetParam().files);
  EXPECT_EQ(failureCode(GetParam().operation), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(DosPath, DosPathCodes, ::testing::ValuesIn(codeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DosPath, ALongNameReachesTheHostWhole) {
  FileSandbox sandbox;
  EXPECT_EQ(failureCode([] { textio::openOutput(longName().c_str(), 2); }), 64);
  // An empty log would let the loop below pass without checking anything.
  ASSERT_FALSE(sandbox.files.requests().empty());
  for (const auto& request : sandbox.files.requests()) EXPECT_EQ(request.path, longName());
}

TEST(DosPath, ALookupThatCannotListTheDirectoryFailsAndCreatesNothing) {
  FileSandbox sandbox;
  makeFiles({"lib/a.txt"});
  // lib is not spelled LIB, so finding it takes a listing. When that fails, the lookup cannot tell
  // whether the directory is there; it must raise an error and not take it as absent or create
  // anything.
  sandbox.files.failEvery(FsCall::listDirectory, EIO);
  EXPECT_EQ(failureCode([] { textio::openOutput("LIB\\A.$$$", 2); }), 57);
  EXPECT_FALSE(sandbox.directory.exists("lib/A.$$$"));
  EXPECT_TRUE(sandbox.files.requestsOf(FsCall::openWrite).empty());
}

TEST(DosPath, AnExactNameNeedsNoListing) {
  FileSandbox sandbox;
  makeFiles({"LIB/A.TXT"});
  // With listings failing, the open can succeed only if the upper-cased names LIB and A.TXT are
  // tried directly first.
  sandbox.files.failEvery(FsCall::listDirectory, EIO);
  textio::openInput("lib\\a.txt", 1);
  EXPECT_EQ(textio::readLine(1), "LIB/A.TXT");
}

}  // namespace

// Resolving every path of a library lists each directory once, not once per
// path, and still sees the files the run itself creates and removes.
TEST(DosPath, ListingsAreKeptForTheRunAndFollowTheRunsOwnChanges) {
  FileSandbox sandbox;
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back("lib/src" + std::to_string(i) + ".txt");
  makeFiles(names);
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    textio::openInput(base::ByteString("LIB\\SRC" + n + ".TXT"), 1);
    EXPECT_EQ(textio::readLine(1), "lib/src" + n + ".txt");
    textio::closeFile(1);
    // Each round adds a file to lib, so the kept listing has to take in the new name without being
    // read again.
    textio::openOwnOutput(base::ByteString("LIB\\SRC" + n + ".$$$"), 2);
    textio::closeFile(2);
  }
  // One listing of the current directory finds lib for LIB, and one of lib serves all 50 inputs
  // and 50 outputs.
  EXPECT_EQ(sandbox.files.requestsOf(FsCall::listDirectory).size(), 2u) << "\".\" and lib";
  EXPECT_TRUE(sandbox.directory.exists("lib/SRC7.$$$"));

  // A copy removed by the run, then a same-named file made by someone else in
  // another letter case: the next lookup lists again and finds it.
  textio::deleteFiles("LIB\\SRC7.$$$");
  makeFiles({"lib/src7.$$$"});
  textio::openInput("LIB\\SRC7.$$$", 1);
  EXPECT_EQ(textio::readLine(1), "lib/src7.$$$");
  textio::closeFile(1);
}

// The kept listings belong to the run: a new run over a new file system at
// the very address of the old one sees only the new one's entries.
TEST(DosPath, ANewRunListsItsOwnFileSystem) {
  // The optional gives both file systems the same storage, which is how the second one comes to
  // lie at the first one's address.
  std::optional<testing_support::MemoryFileSystem> files;
  files.emplace();
  files->addFile("lib/foo.txt", "old");
  {
    // The inner block ends this run before the file system it points to is replaced.
    testing_support::TestRun run(&*files);
    textio::openInput("LIB\\FOO.TXT", 1);
    EXPECT_EQ(textio::readLine(1), "old");
  }
  const void* oldAddress = &*files;
  files.emplace();
  // Without equal addresses the test would prove nothing, so this premise is asserted.
  ASSERT_EQ(static_cast<const void*>(&*files), oldAddress);
  files->addFile("Lib/bar.txt", "new");
  testing_support::TestRun run(&*files);
  // The code is 53 and not 76: the new file system has the directory Lib, but foo.txt belonged to
  // the old one.
  EXPECT_EQ(failureCode([] { textio::openInput("LIB\\FOO.TXT", 1); }), 53);
  textio::openInput("LIB\\BAR.TXT", 1);
  EXPECT_EQ(textio::readLine(1), "new");
}
