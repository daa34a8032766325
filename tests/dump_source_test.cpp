// cmddump's explorer modes: the source written back from a database and
// proved by a build, the needs as queries and as a graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "builder/quiet_build.h"
#include "dump/database_reader.h"
#include "dump/needs_graph.h"
#include "dump/report.h"
#include "dump/source_writer.h"
#include "support/memory_file_system.h"
#include "support/run_binary.h"

namespace {

using testing_support::MemoryFileSystem;
using Library = std::map<std::string, std::string>;  // LIB/NAME.TXT -> bytes

// The span points into the string and copies nothing, so the string must outlive it. A temporary
// serves only within the statement that makes it, as in readDatabase(bytesOf(word(0) +
// c.entries)).
std::span<const uint8_t> bytesOf(const std::string& text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// COMMAND.DAT of a library, built in memory as the program builds it.
std::string build(const Library& library) {
  MemoryFileSystem files;
  files.addDirectory("LIB");
  // Library is a map, so files are added in the order of their paths, whatever order the test made
  // them in.
  for (const auto& [path, bytes] : library) files.addFile(path, bytes);
  const builder::QuietBuild built = builder::buildQuietly(files);
  // An ASSERT returns without a value and so cannot stand in a function that returns a string. The
  // test is marked failed here but goes on, and without a COMMAND.DAT the caller gets an empty
  // string.
  EXPECT_EQ(built.status, 0) << built.lastRow;
  return files.hasFile("COMMAND.DAT") ? files.file("COMMAND.DAT") : "";
}

// Handed to writeSource so that it can run a real build on files of its choosing. Only the status
// and the last row are passed on, and a failed build is not reported to the test here.
const dump::Rebuild rebuild = [](host::FileSystem& files) {
  const builder::QuietBuild built = builder::buildQuietly(files);
  return dump::RebuildOutcome{built.status, built.lastRow};
};

struct Written {
  dump::SourceResult result;
  std::string source;
};

// The input only views the database string, which must live until writeSource returns. The source
// arrives in pieces that are joined in the order of the calls.
Written sourceOf(const std::string& database) {
  dump::MemoryInput input(bytesOf(database));
  Written written;
  written.result =
      dump::writeSource(input, rebuild, std::filesystem::temp_directory_path().string(),
                        [&](const std::string& piece) {
                          written.source += piece;
                          return 0;
                        });
  return written;
}

// Equal as a reader sees them: the count, and every entry's name, types,
// needs and text.
void expectSameDatabase(const std::string& original, const std::string& rebuilt) {
  const dump::Database a = dump::readDatabase(bytesOf(original));
  const dump::Database b = dump::readDatabase(bytesOf(rebuilt));
  // Only the rebuilt database is checked for damage. An ASSERT here leaves this helper alone, so
  // the calling test goes on after a failure.
  ASSERT_FALSE(b.damage);
  EXPECT_EQ(a.commandCount, b.commandCount);
  // The loop below indexes both lists with the size of the first, so unequal sizes must end the
  // check before it.
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(a.entries[i].name, b.entries[i].name);
    EXPECT_EQ(a.entries[i].paramTypes, b.entries[i].paramTypes);
    EXPECT_EQ(a.entries[i].needs, b.entries[i].needs);
    EXPECT_EQ(a.entries[i].asmText, b.entries[i].asmText);
  }
}

// Fragments of the reasons, not whole sentences: isReasonLine looks for them anywhere in a reason,
// because entry numbers and other details may stand around them. A new wording in the source
// writer needs a fragment here, or the round trips fail.
const std::vector<std::string> reasons = {
    "a ; in its name",
    "a Ctrl-Z in its name",
    "a ; in its text",
    "a Ctrl-Z in its text",
    "its name cannot be written as a field that reads back",
    "its zero word is",
    "parameter type code",
    "a need to number",
    "a need to an entry named NULL",
    "a need to an entry named as the keyword COMMAND",
    "whose name cannot be written",
    "which cannot be written",
    "the second of two equal names",
    "its text is longer than",
    "its text is not a sequence of lines ended by CR LF",
    "a text line is END_ASM",
    "a text line ends in a space",
    "a text line after the first is empty or begins with a space",
    "a text line holds a field COMMAND for the first pass",
};

// Accepts only the form "entry ... cannot be written as source: reason" with a known reason.
// Searching backwards from position 0 can match only at the very start, so rfind serves as a test
// for the prefix.
bool isReasonLine(const std::string& problem) {
  const size_t at = problem.find(" cannot be written as source: ");
  if (problem.rfind("entry ", 0) != 0 || at == std::string::npos) return false;
  // 30 is the length of the separator searched for above, with its blanks at both ends; the two
  // must change together.
  const std::string reason = problem.substr(at + 30);
  for (const std::string& known : reasons) {
    if (reason.rfind(known, 0) == 0 || reason.find(known) != std::string::npos) return true;
  }
  return false;
}

// For a database the build made: the source names what it cannot express,
// each with a reason, or rebuilds the database; byte for byte where asked.
void expectRoundTrip(const std::string& database, bool byteForByte) {
  // There are three outcomes: a count that differs from the entries must stop the source, reported
  // entries end the check early, and otherwise the source is built again and compared. The caller
  // must pass a database that has its count word, since the count is dereferenced without a test.
  const Written written = sourceOf(database);
  const dump::Database read = dump::readDatabase(bytesOf(database));
  // The number of entries is narrowed to 16 signed bits to compare like with like: 40000 entries
  // would count as -25536. The two differ, for example, when a text of the library held the
  // keyword COMMAND.
  if (*read.commandCount != static_cast<int16_t>(read.entries.size())) {
    EXPECT_FALSE(written.result.written);
    ASSERT_EQ(written.result.problems.size(), 1u);
    EXPECT_NE(written.result.problems[0].find("no source is written"), std::string::npos);
    return;
  }
  bool unexpressed = false;
  for (const std::string& problem : written.result.problems) {
    EXPECT_TRUE(isReasonLine(problem)) << problem;
    unexpressed = true;
  }
  // With an entry reported, the source cannot give the whole database back, so a rebuild would
  // differ for a known reason and is not compared.
  if (unexpressed) return;
  ASSERT_TRUE(written.result.written);
  const std::string rebuilt = build({{"LIB/SOURCE.TXT", written.source}});
  expectSameDatabase(database, rebuilt);
  // The comparison before this one looks at decoded fields only; this one also covers bytes that
  // no field shows, such as list elements behind an end marker.
  if (byteForByte) {
    EXPECT_EQ(rebuilt, database);
  }
}

// A library of odd but buildable definitions: names with spaces, quotes,
// TABs, commas and line ends in quotes, texts with quotes and keywords,
// needs of undefined and repeated names, stale list elements.
Library randomLibrary(std::mt19937& random, bool oneSource) {
  // FOO stands twice, so equal names are drawn more often. NULL, command, END_ASM and PARAMS are
  // words of the source format itself, used here as names.
  const std::vector<std::string> names = {
      "FOO",  "bar",     "",    "TWO WORDS",    "\"Q\"",        "\"A,B\"", "X\tY",
      "NULL", "command", "FOO", "\"L1\r\nL2\"", "\xB0\x01\x7F", "END_ASM", "PARAMS"};
  const std::vector<std::string> lines = {"MOV AX,BX",  "\tDB \"A,B\"",  "DB \"open", "PUSH AX ",
                                          "COMMAND",    "X,command,Y",   "END_ASM,1", "\x01\x02",
                                          "LF\nINSIDE", "CALL \"NULL\"", "  LEADING"};
  // Gives 0 to n - 1, and n must not be 0. Each call takes one number from the generator, so
  // adding, dropping or moving a call changes every library drawn after it.
  const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  Library library;
  const size_t sources = oneSource ? 1 : 1 + below(3);
  for (size_t s = 0; s < sources; ++s) {
    std::string text;
    const size_t commands = 1 + below(5);
    for (size_t c = 0; c < commands; ++c) {
      text += "COMMAND," + names[below(names.size())] + ",ignored\r\n";
      text += "PARAMS";
      // The start value is drawn once and counted down, which gives 0 to 4 types; the loops below
      // draw 0 to 3 needs and 0 to 3 text lines the same way. The NULL behind each list is written
      // even when the list is empty.
      for (size_t p = below(5); p > 0; --p) text += below(2) ? ",INTEGER" : ",WORD";
      text += ",NULL\r\nNEEDS";
      for (size_t n = below(4); n > 0; --n) {
        // About one need in five names a command that no source defines. The others draw from the
        // same names as the commands, but the name drawn need not be defined in this library
        // either.
        text += "," + (below(5) == 0 ? std::string("UNDEFINED") : names[below(names.size())]);
      }
      text += ",NULL\r\nBEGIN_ASM\r\n";
      for (size_t l = below(4); l > 0; --l) {
        // The keyword in a text (the count then differs) only now and then.
        const std::string& line = lines[below(lines.size())];
        if (line.find("ommand") == std::string::npos || below(8) == 0) text += line + "\r\n";
      }
      text += "END_ASM\r\n";
    }
    library["LIB/S" + std::to_string(s) + ".TXT"] = text;
  }
  return library;
}

Library exampleLibrary() {
  Library example;
  for (const auto& file :
       std::filesystem::directory_iterator(std::string(CMDBUILD_SOURCE_DIR) + "/examples/LIB")) {
    // Binary mode keeps CR LF and Ctrl-Z as they are in the file. The order in which the directory
    // lists its files does not matter, since the map sorts them by path.
    std::ifstream in(file.path(), std::ios::binary);
    example["LIB/" + file.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return example;
}

TEST(DumpSource, RoundTripsTheExampleAndGeneratedLibraries) {
  expectRoundTrip(build(exampleLibrary()), false);

  // The seed is fixed and the draws use plain remainders, so each run tests the same 120
  // libraries. Even rounds have a single source and must come back byte for byte; odd rounds may
  // have up to three and are compared by fields.
  std::mt19937 random(20270103);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool oneSource = round % 2 == 0;
    expectRoundTrip(build(randomLibrary(random, oneSource)), oneSource);
  }
}

TEST(DumpSource, RoundTripsTheBuildFuzzCorpus) {
  const std::string corpus = std::string(CMDBUILD_SOURCE_DIR) + "/fuzz/corpus/fuzz_build";
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(file.path().filename().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Each chunk, less its first byte, as a source of its own.
    Library library;
    size_t start = 0;
    // Takes at most four chunks, parted by %%%%. For "aXY%%%%bZ" the first ends at 3 and gives
    // "XY", the next starts at 7 and gives "Z", and start then becomes 13, past the 9 bytes, which
    // ends the loop.
    for (int chunk = 0; chunk < 4 && start <= bytes.size(); ++chunk) {
      // Without a further separator find returns npos, the largest size_t, and min turns that into
      // the end of the file.
      const size_t end = std::min(bytes.find("%%%%", start), bytes.size());
      // An empty chunk has no first byte to drop, and at the end of the file start + 1 would lie
      // outside the string and make substr throw. The chunk number still advances, so the file
      // names can have gaps.
      if (end > start)
        library["LIB/C" + std::to_string(chunk) + ".TXT"] =
            bytes.substr(start + 1, end - start - 1);
      start = end + 4;
    }
    MemoryFileSystem files;
    files.addDirectory("LIB");
    for (const auto& [path, content] : library) files.addFile(path, content);
    // The corpus may hold input that does not build, which is no failure here. That is why the
    // build runs directly and not through build(), which expects status 0.
    if (builder::buildQuietly(files).status != 0 || !files.hasFile("COMMAND.DAT")) continue;
    const std::string database = files.file("COMMAND.DAT");
    expectRoundTrip(database, false);
  }
}

// ---------------------------------------------------------------------------
// Hand-made databases

std::string word(int value) {
  // The low byte comes first: 5000 is 0x1388 and gives 88 13. Negative values wrap to 16 bits, so
  // the end marker -1 becomes FF FF.
  const auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// A list always fills 34 bytes, or 17 words, with zeros behind the given elements. The caller
// writes the -1 end marker itself and may give elements behind it. More than 17 elements would
// make the padding length wrap below zero and the string constructor throw.
std::string list(const std::vector<int>& elements) {
  std::string bytes;
  for (const int element : elements) bytes += word(element);
  return bytes + std::string(34 - bytes.size(), '\0');
}

// Lays out one entry: name length, name, zero word, both lists, text length, text. The fixed part
// is 2 + 2 + 34 + 34 + 2 = 74 bytes, so the entry OK with no text takes 76. Needs are entry
// numbers counted from 1, and 0 stands for a name not found.
std::string entry(const std::string& name, const std::vector<int>& paramTypes,
                  const std::vector<int>& needs, const std::string& text, int zeroWord = 0) {
  return word(static_cast<int>(name.size())) + name + word(zeroWord) + list(paramTypes) +
         list(needs) + word(static_cast<int>(text.size())) + text;
}

// The count always matches the entries given. Tests that want another count put word() before the
// entries by hand.
std::string database(const std::vector<std::string>& entries) {
  std::string bytes = word(static_cast<int>(entries.size()));
  for (const std::string& each : entries) bytes += each;
  return bytes;
}

TEST(DumpSource, NamesEveryEntryNoSourceCanExpress) {
  struct Case {
    std::string entries;
    std::string reason;
  };
  // A good entry placed behind the bad ones, where it does not shift the numbers their needs refer
  // to. It must still reach the source.
  const std::string ok = entry("OK", {-1}, {-1}, "");
  // The last case shows a reason travelling back along the needs: the ; in the text of C, entry 3,
  // rules out B, which needs 3, and that rules out A, which needs 2. Only the first problem is
  // compared, and it is the one about A.
  const std::vector<Case> cases = {
      {entry("A;B", {-1}, {-1}, ""), "a ; in its name"},
      {entry("A\x1A", {-1}, {-1}, ""), "a Ctrl-Z in its name"},
      {entry("A", {-1}, {-1}, "MOV ;\r\n"), "a ; in its text"},
      {entry("A", {-1}, {-1}, "\x1A\r\n"), "a Ctrl-Z in its text"},
      {entry("A", {-1}, {-1}, "NO LINE END"), "its text is not a sequence of lines ended by CR LF"},
      {entry("A", {-1}, {-1}, "A\rB\r\n"), "its text is not a sequence of lines ended by CR LF"},
      {entry("A", {-1}, {-1}, "X\r\ncommand\r\n"), "a text line holds a field COMMAND"},
      {entry("A", {-1}, {-1}, "X\r\n\"OPEN\r\n"), "opens a quote it does not close"},
      {entry("A", {-1}, {-1}, "X\r\n\r\n"), "a text line after the first is empty"},
      {entry("A", {-1}, {-1}, "X \r\n"), "a text line ends in a space"},
      {entry("A", {-1}, {2, -1}, "") + entry("A", {-1}, {-1}, ""), "the second of two equal names"},
      {entry("A", {-1}, {5, -1}, ""), "a need to number 5, which no entry has"},
      {entry("A", {-1}, {2, -1}, "") + entry("NULL", {-1}, {-1}, ""), "an entry named NULL"},
      {entry("A", {-1}, {2, -1}, "") + entry("Command", {-1}, {-1}, ""), "the keyword COMMAND"},
      {entry("A", {-1}, {-1}, "", 3), "its zero word is 3"},
      {entry("A", {2, -1}, {-1}, ""), "parameter type code 2 is neither 0 nor 1"},
      {entry("\"A,B\"", {-1}, {-1}, ""), "its name cannot be written as a field that reads back"},
      {entry("A", {-1}, {2, -1}, "") + entry("B", {-1}, {3, -1}, "") + entry("C", {-1}, {-1}, ";"),
       "a need to entry 2, which cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Counts the case's entries by reading them behind a count word of 0, which works because the
    // reader goes by the bytes and not by the count. A case of two entries is then written with
    // the count 3, to include OK.
    const int count =
        static_cast<int>(dump::readDatabase(bytesOf(word(0) + c.entries)).entries.size());
    const Written written = sourceOf(word(count + 1) + c.entries + ok);
    ASSERT_FALSE(written.result.problems.empty());
    EXPECT_NE(written.result.problems.front().find(c.reason), std::string::npos)
        << written.result.problems.front();
    // Reported problems do not stop the source: it is written with the entries that can be
    // expressed.
    EXPECT_TRUE(written.result.written);
    EXPECT_NE(written.source.find("COMMAND,OK,"), std::string::npos);
  }
}

TEST(DumpSource, WritesNothingWhenTheCountDiffersFromTheEntries) {
  const Written written = sourceOf(word(3) + entry("A", {-1}, {-1}, ""));
  EXPECT_FALSE(written.result.written);
  // The callback must have received no text at all, so a caller that writes pieces straight to its
  // output is not left with half a source.
  EXPECT_EQ(written.source, "");
  ASSERT_EQ(written.result.problems.size(), 1u);
  EXPECT_NE(written.result.problems[0].find("no source is written"), std::string::npos);
}

TEST(DumpSource, ExpressesWhatThePlainEncodingCannotByteForByte) {
  // Quoted names, a name behind a TAB, a need of 0, a first text line that
  // is empty or begins with spaces, stale elements behind the end markers.
  const std::vector<std::string> databases = {
      database({entry(" LEADING", {0, 1, 1, -1}, {0, 2, -1}, "  X\r\nY\r\n"),
                entry("A,B\tC", {1, -1, 1, -1}, {1, -1, -1}, "\r\nZ\r\n"),
                entry("\"QUOTE", {-1, -1, 1, -1}, {3, 3, -1}, "DB \"A,B\"\r\n")}),
      database({entry("", {-1}, {-1}, ""), entry("#0", {-1}, {0, 2, -1}, "\"\"\r\n")}),
  };
  for (const std::string& bytes : databases) {
    const Written written = sourceOf(bytes);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(written.result.problems.empty()) << written.result.problems.front();
    // The comparison of whole files includes the stale list elements, so the source must bring
    // those back as well.
    EXPECT_EQ(build({{"LIB/ONE.TXT", written.source}}), bytes) << written.source;
  }
  // The second database has a command named #0, so the name standing for the need of 0 must be a
  // different one, here #0#.
  EXPECT_NE(sourceOf(databases[1]).source.find("; A need of 0: #0# below names no command."),
            std::string::npos);
}

// ---------------------------------------------------------------------------
// Queries and the graph

struct Query {
  const char* name;
  // True asks which commands the named one needs, false which commands need it.
  bool needsOf;
  bool transitive;
  // Compared in this exact order, as the graph shows the names; a command with an empty name
  // appears as its number, such as #7.
  std::vector<std::string> answer;
  size_t cycles;
};

// When the name is not found, cycles is left untouched, so the caller must set it to 0 first.
std::vector<std::string> ask(const dump::Outline& outline, const Query& query, size_t& cycles) {
  const dump::NeedsGraph graph(outline);
  const auto node = graph.find(query.name);
  if (!node) return {"(not found)"};
  std::vector<std::vector<size_t>> found;
  const auto nodes = query.needsOf ? graph.needsOf(*node, query.transitive, found)
                                   : graph.neededBy(*node, query.transitive, found);
  cycles = found.size();
  std::vector<std::string> shown;
  for (const size_t each : nodes) shown.push_back(graph.shown(each));
  return shown;
}

TEST(DumpQueries, AnswerNeedsAndNeededByOnSmallDatabases) {
  // MAIN needs A and B and a name not found; A needs C; B needs A and C;
  // C and D need each other; A is defined twice (the first counts); an
  // empty name is reached as #7.
  const std::string bytes = database({
      entry("MAIN", {-1}, {2, 3, 0, -1}, ""),  // 1
      entry("A", {-1}, {4, -1}, ""),           // 2
      entry("B", {-1}, {2, 4, -1}, ""),        // 3
      entry("C", {-1}, {5, -1}, ""),           // 4
      entry("D", {-1}, {4, -1}, ""),           // 5
      entry("A", {-1}, {7, -1}, ""),           // 6, the second A
      entry("", {-1}, {-1}, ""),               // 7
  });
  dump::MemoryInput input(bytesOf(bytes));
  const dump::Outline outline = dump::readOutline(input, true);
  // Transitive answers put a command behind those it needs: from MAIN the walk reaches A, C and D,
  // so the cycle of C and D comes first, then A, B and #0. The command asked about is left out
  // even when a cycle leads back to it, so C gives only D. The name A finds entry 2, while #6
  // reaches the second A by its number.
  const std::vector<Query> queries = {
      {"MAIN", true, false, {"A", "B", "#0"}, 0},
      {"MAIN", true, true, {"C", "D", "A", "B", "#0"}, 1},
      {"A", true, true, {"C", "D"}, 1},
      {"C", true, true, {"D"}, 1},
      {"A", false, false, {"MAIN", "B"}, 0},
      {"C", false, true, {"D", "A", "B", "MAIN"}, 1},
      {"#6", true, false, {"#7"}, 0},
      {"#7", false, false, {"A"}, 0},
      {"#0", false, false, {"MAIN"}, 0},
      {"NOPE", true, false, {"(not found)"}, 0},
  };
  for (const Query& query : queries) {
    SCOPED_TRACE(std::string(query.name) + (query.needsOf ? " needs" : " needed by") +
                 (query.transitive ? " transitively" : ""));
    size_t cycles = 0;
    EXPECT_EQ(ask(outline, query, cycles), query.answer);
    EXPECT_EQ(cycles, query.cycles);
  }
}

TEST(DumpQueries, ANameMatchesItsRawBytesOrItsGlyphs) {
  const std::string bytes =
      database({entry("\x01X", {-1}, {2, -1}, ""), entry("Y", {-1}, {-1}, "")});
  dump::MemoryInput input(bytesOf(bytes));
  const dump::Outline outline = dump::readOutline(input, true);
  const dump::NeedsGraph graph(outline);
  // find gives a position counted from 0, so entry 1 is 0. The escape \x01 ends before X only
  // because X is no hex digit; a letter from A to F would become part of it.
  EXPECT_EQ(graph.find("\x01X"), 0u);
  EXPECT_EQ(graph.find("\xE2\x98\xBAX"), 0u);  // the glyph of byte 1, then X
  EXPECT_EQ(graph.shown(0), "\xE2\x98\xBAX");
}

TEST(DumpGraph, DotRendersTheExampleAndAGeneratedLibrary) {
  // graphviz comes with scripts/install-deps.sh --tests.
  ASSERT_EQ(std::system("command -v dot >/dev/null 2>&1"), 0) << "dot (graphviz) is missing";
  std::mt19937 random(7);
  // The third database strains the output: a name made of a quote and a backslash, which dot
  // treats specially in strings, with needs of 0, of entry 9, which does not exist, and of itself.
  const std::vector<std::string> databases = {build(exampleLibrary()),
                                              build(randomLibrary(random, false)),
                                              database({entry("\"\\", {-1}, {0, 9, 1, -1}, "")})};
  for (const std::string& bytes : databases) {
    dump::MemoryInput input(bytesOf(bytes));
    const dump::Outline outline = dump::readOutline(input, true);
    std::ostringstream dot;
    dump::NeedsGraph(outline).writeDot(dot);
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "cmddump-graph.dot";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before dot opens it.
    std::ofstream(file, std::ios::binary) << dot.str();
    // Only the exit status counts: dot must accept the text as a graph, while the drawing itself
    // is thrown away.
    EXPECT_EQ(std::system(("dot -Tsvg " + file.string() + " >/dev/null").c_str()), 0) << dot.str();
    std::filesystem::remove(file);
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The reports' runs and base64 against their definitions, byte by byte

std::string referenceBase64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const size_t taken = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k) {
      // Absent bytes are shifted in as zeros, so those present keep their place at the top of the
      // 24 bits. The cast to unsigned keeps a byte such as 0xB0 from being extended with sign bits
      // over the earlier ones.
      group = group << 8 | (k < taken ? static_cast<uint8_t>(bytes[i + k]) : 0);
    }
    // One byte gives two letters, two give three, and = fills the rest. For "A" the group is
    // 0x410000, whose first two sixes are both 16, which gives "QQ==".
    for (size_t k = 0; k < 4; ++k)
      text += k <= taken ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return text;
}

TEST(DumpReportBytes, GlyphsAndBase64MatchTheirDefinitions) {
  std::mt19937 random(11);
  // The lengths run from 0 to 89, which covers empty input and each of the three remainders that
  // decide the padding of base64.
  for (size_t length = 0; length < 90; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string bytes;
      for (size_t i = 0; i < length; ++i) {
        // Mostly printable ASCII, so that the runs are long, with every
        // other byte mixed in.
        const uint32_t pick = random();
        // The low bits choose the kind and the bits above 8 the value, so the two do not depend on
        // each other. One pick in four may be any byte; the rest fall in 0x20 to 0x7E, since the
        // remainder is at most 0x5E.
        bytes += static_cast<char>(pick % 4 == 0 ? pick >> 8 : 0x20 + (pick >> 8) % 0x5F);
      }
      std::string glyphs;
      for (const char byte : bytes) glyphs += base::cp437Utf8(static_cast<uint8_t>(byte));
      ASSERT_EQ(dump::glyphText(bytes), glyphs);
      ASSERT_EQ(dump::base64(bytes), referenceBase64(bytes));
    }
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The walk over files larger than its buffer, read in pieces of any size

// Hands out at most `most` bytes a read.
class TrickleInput final : public dump::ByteInput {
 public:
  TrickleInput(const std::string& bytes, size_t most) : bytes_(bytes), most_(most) {}
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    // Returning 0 marks the end of the input, and the test also keeps the subtraction below from
    // wrapping. A count shorter than asked does not mean the end, so a reader must go on until it
    // gets 0.
    if (offset >= bytes_.size()) return 0;
    const size_t taken = std::min({count, most_, bytes_.size() - static_cast<size_t>(offset)});
    std::memcpy(buffer, bytes_.data() + offset, taken);
    return taken;
  }

 private:
  // A reference and not a copy, so the string must outlive the input.
  const std::string& bytes_;
  size_t most_;
};

TEST(DumpWalk, LargeFilesReadInAnyPiecesGiveTheSameEntries) {
  std::mt19937 random(5);
  std::string bytes = word(5000);
  std::vector<std::pair<std::string, std::string>> expected;
  // More entries than the build's 4,096 and entries of the largest sizes,
  // so that the walk moves its buffer's content many times.
  for (int i = 0; i < 5000; ++i) {
    // Ten entries, numbers 8, 508 and so on, have a name and a text of 32767 bytes each, the
    // largest positive 16-bit length. Each takes 74 + 2 * 32767 = 65608 bytes.
    const bool huge = i % 500 == 7;
    const size_t nameLength = huge ? 0x7FFF : random() % 12;
    const size_t textLength = huge ? 0x7FFF : random() % 300;
    std::string name(nameLength, static_cast<char>('A' + i % 26));
    std::string text(textLength, static_cast<char>('a' + i % 26));
    bytes += entry(name, {0, -1}, {1, -1}, text);
    // The strings are moved away here, so the entry must be put together before this line.
    expected.emplace_back(std::move(name), std::move(text));
  }
  // Five bytes are fewer than the 74 fixed ones of an entry, so the cut touches only the last
  // entry and the damage must be reported for number 5000.
  const std::string cut = bytes.substr(0, bytes.size() - 5);
  // Reads of up to 1 MiB, then of sizes that do not fit the layout. With 7 bytes a read, a list of
  // 34 bytes takes at least five reads, so fields are split at many different places.
  for (const size_t most : {size_t{1} << 20, size_t{4093}, size_t{7}}) {
    SCOPED_TRACE(most);
    TrickleInput input(bytes, most);
    dump::EntryScanner scanner(input);
    dump::EntryView view;
    size_t index = 0;
    // The same view is filled again by each call, so its content is compared before the next one.
    while (scanner.next(view)) {
      ASSERT_LT(index, expected.size());
      ASSERT_EQ(view.name, expected[index].first);
      ASSERT_EQ(view.asmText, expected[index].second);
      // The list is 1 and -1, and the end marker is not counted.
      ASSERT_EQ(view.needCount, 1);
      ++index;
    }
    // next returns false both at the end of the file and at damage; only damage() tells them
    // apart.
    EXPECT_FALSE(scanner.damage());
    EXPECT_EQ(index, expected.size());
    EXPECT_EQ(scanner.bytesRead(), bytes.size());

    // Cut inside the last text: the damage where the whole-file reader puts it.
    TrickleInput cutInput(cut, most);
    dump::EntryScanner cutScanner(cutInput);
    // The body is empty because only the state at the end matters: the walk must run until next
    // gives up before the damage is asked for.
    while (cutScanner.next(view)) {
    }
    const dump::Database whole = dump::readDatabase(bytesOf(cut));
    ASSERT_TRUE(cutScanner.damage());
    ASSERT_TRUE(whole.damage);
    // Both damages were asserted present before being dereferenced. Comparing the descriptions
    // checks that the user reads the same message from either reader, whatever the size of the
    // reads.
    EXPECT_EQ(dump::describeDamage(*cutScanner.damage()), dump::describeDamage(*whole.damage));
    EXPECT_EQ(cutScanner.damage()->entryNumber, 5000u);
  }
}

}  // namespace
