// The cleaning of one line and of a source, and the definition parser over
// small cleaned copies held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "support/database_bytes.h"
#include "support/memory_file_system.h"
#include "support/test_run.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

using namespace testing_support;

namespace {

// A run over an in-memory file system.
class InMemoryRun {
 public:
  // Collects the names of one cleaned copy, then parses it into COMMAND.DAT.
  std::string build(const std::string& cleaned) {
    files.addFile("LIB/S.$$$", cleaned);
    textio::openInput("LIB\\S.$$$", 1);
    builder::collectCommandNames();
    textio::closeFile(1);
    builder::createDatabase();
    textio::openInput("LIB\\S.$$$", 1);
    builder::parseDefinitions();
    textio::closeAllFiles();
    return files.file("COMMAND.DAT");
  }

  MemoryFileSystem files;
  TestRun run{&files};
};

}  // namespace

TEST(CleanLine, CutsAtTheFirstSemicolonAndTrimsSpacesOnly) {
  struct Case {
    std::string line, cleaned;
  } cases[] = {
      {"  COMMAND FOO  ; a comment", "COMMAND FOO"},
      {"; only a comment", ""},
      {"     ", ""},
      {"", ""},
      {"\tMOV AX,BX ; comment", "\tMOV AX,BX"},
      {"DB \"A;B\"", "DB \"A"},
      {"a;b;c", "a"},
      {"\t\t", "\t\t"},
      {"one\ntwo;x\nthree", "one\ntwo"},
      {std::string("x\0 ", 3), std::string("x\0", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(builder::cleanLine(c.line), c.cleaned) << c.line;
  }
}

// Leading spaces are skipped eight at a time while eight bytes are left:
// every run length around that width, before cores whose first non-space
// byte falls at every place of a word.
TEST(CleanLine, TrimsSpaceRunsOfEveryLength) {
  for (const std::string core : {"X", "A B", "MOV AX, 1", "\tx\t"}) {
    for (size_t lead = 0; lead <= 20; ++lead) {
      for (size_t trail = 0; trail <= 3; ++trail) {
        for (const std::string comment : {"", ";", "; note  "}) {
          const std::string line =
              std::string(lead, ' ') + core + std::string(trail, ' ') + comment;
          EXPECT_EQ(builder::cleanLine(line), core) << '"' << line << '"';
        }
      }
    }
  }
  EXPECT_EQ(builder::cleanLine(std::string(17, ' ') + ";x"), "");
  EXPECT_EQ(builder::cleanLine(std::string(16, ' ')), "");
}

namespace {

// The lines of a source as the reader gives them (up to each CR, an LF
// behind it dropped, up to a Ctrl-Z) and where each begins.
std::vector<std::pair<uint64_t, std::string>> sourceLines(const std::string& source) {
  std::vector<std::pair<uint64_t, std::string>> lines;
  size_t start = 0;
  for (size_t at = 0; at < source.size() && source[at] != '\x1A'; ++at) {
    if (source[at] != '\r') continue;
    lines.emplace_back(start, source.substr(start, at - start));
    if (at + 1 < source.size() && source[at + 1] == '\n') ++at;
    start = at + 1;
  }
  const size_t end = std::min(source.find('\x1A', start), source.size());
  if (end > start) lines.emplace_back(start, source.substr(start, end - start));
  return lines;
}

struct SeenLines : builder::PassObserver {
  void sourceLine(uint64_t start, std::string_view line, size_t, std::string_view) override {
    lines.emplace_back(start, std::string(line));
  }
  std::vector<std::pair<uint64_t, std::string>> lines;
};

}  // namespace

// The cleaning pass over a source of many blocks: its copy holds each line
// as cleanLine cleans it, less those that clean to nothing, and the observer
// sees every line where it begins, wherever a line, its spaces and its
// comment fall in the blocks and the window the source is read in.
TEST(CleanSource, CopiesEachLineAsCleanLineCleansIt) {
  std::string source;
  for (size_t lead = 0; lead <= 40; ++lead) {
    for (const std::string core : {"", "X", "MOV AX, 1", "\tx\t"}) {
      for (const size_t trail : {0, 1, 17}) {
        for (const std::string comment : {"", ";", "; note  "}) {
          source += std::string(lead, ' ') + core + std::string(trail, ' ') + comment + "\r\n";
        }
      }
    }
  }
  ASSERT_GT(source.size(), static_cast<size_t>(textio::windowSize));
  for (const std::string& last : {std::string("   last ;  "), std::string("x\r\n  \x1A  y")}) {
    SCOPED_TRACE(last);
    MemoryFileSystem files;
    TestRun run{&files};
    files.addFile("LIB/S.TXT", source + last);
    builder::scanLibrary();
    SeenLines seen;
    builder::cleanSource(1, &seen);
    textio::closeAllFiles();
    const auto lines = sourceLines(source + last);
    std::string expected;
    for (const auto& [start, line] : lines) {
      const std::string_view cleaned = builder::cleanLine(line);
      if (!cleaned.empty()) expected += std::string(cleaned) + "\r\n";
    }
    EXPECT_TRUE(files.file("LIB/S.$$$") == expected);
    EXPECT_TRUE(seen.lines == lines);
  }
}

TEST(Parser, DefinitionsGiveTheirEntries) {
  struct Case {
    const char* what;
    std::string cleaned;
    std::string expected;  // the whole file
  } cases[] = {
      {"no COMMAND writes nothing", "PARAMS,INTEGER,NULL\r\nBEGIN_ASM\r\nX\r\nEND_ASM\r\n",
       word(0)},
      {"the ignored field swallows a section keyword", "COMMAND,FOO\r\nPARAMS,INTEGER,NULL\r\n",
       word(1) + entry("FOO", list({-1}), list({-1}), "")},
      {"a keyword with a space and more text is no keyword",
       "COMMAND,FOO,x\r\nPARAMS INTEGER,NULL\r\n",
       word(1) + entry("FOO", list({-1}), list({-1}), "")},
      {"section keywords in any case; NULL, INTEGER, END_ASM only in capitals",
       "command,FOO,x\r\nparams,INTEGER,integer,null,NULL\r\nbegin_asm\r\nend_asm\r\nEND_ASM\r\n",
       word(1) + entry("FOO", list({0, 1, 1, -1}), list({-1}), "end_asm\r\n")},
      {"two sections of a kind continue the list and the text",
       "COMMAND,F,x\r\nPARAMS,INTEGER,NULL\r\nBEGIN_ASM\r\nA\r\nEND_ASM\r\n"
       "PARAMS,WORD,NULL\r\nBEGIN_ASM\r\nB\r\nEND_ASM\r\n",
       word(1) + entry("F", list({0, 1, -1}), list({-1}), "A\r\nB\r\n")},
      {"stale elements of an earlier command stay behind the end marker",
       "COMMAND,A,x\r\nPARAMS,WORD,WORD,WORD,NULL\r\nCOMMAND,B,x\r\nPARAMS,INTEGER,NULL\r\n",
       word(2) + entry("A", list({1, 1, 1, -1}), list({-1}), "") +
           entry("B", list({0, -1, 1, -1}), list({-1}), "")},
      {"a section before the first COMMAND leaves stale elements too",
       "NEEDS,A,A,NULL\r\nCOMMAND,A,x\r\n", word(1) + entry("A", list({-1}), list({-1, 1}), "")},
      {"text behind BEGIN_ASM is the block's first line",
       "COMMAND,F,x\r\nBEGIN_ASM,  MOV AX,1\r\nEND_ASM\r\n",
       word(1) + entry("F", list({-1}), list({-1}), "  MOV AX,1\r\n")},
      {"BEGIN_ASM ending in a comma starts with an empty line",
       "COMMAND,F,x\r\nBEGIN_ASM,\r\nNOP\r\nEND_ASM\r\n",
       word(1) + entry("F", list({-1}), list({-1}), "\r\nNOP\r\n")},
      {"END_ASM with more on its line is text; a block without END_ASM runs to the end",
       "COMMAND,F,x\r\nBEGIN_ASM\r\nEND_ASM,X\r\nEND_ASM X\r\nRET\r\n",
       word(1) + entry("F", list({-1}), list({-1}), "END_ASM,X\r\nEND_ASM X\r\nRET\r\n")},
      {"an empty block", "COMMAND,F,x\r\nBEGIN_ASM\r\nEND_ASM\r\n",
       word(1) + entry("F", list({-1}), list({-1}), "")},
      {"needs resolve by exact name, unknown ones to 0",
       "COMMAND,F,x\r\nNEEDS,G ,G,g,H,NULL\r\nCOMMAND,G,x\r\n",
       word(2) + entry("F", list({-1}), list({0, 2, 0, 0, -1}), "") +
           entry("G", list({-1}), list({-1, 2, 0, 0, -1}), "")},
      {"a command the discovery read differently gets the empty name",
       "COMMAND,F,x\r\nBEGIN_ASM\r\n\"\r\nEND_ASM\r\nCOMMAND,GHOST,x\r\n\"\r\n",
       word(1) + entry("F", list({-1}), list({-1}), "\"\r\n") +
           entry("", list({-1}), list({-1}), "")},
  };
  for (const Case& c : cases) {
    InMemoryRun run;
    EXPECT_EQ(run.build(c.cleaned), c.expected) << c.what;
  }
}

TEST(Parser, AssemblyTextPastTheLimitStopsWith15) {
  std::string block = "COMMAND,F,x\r\nBEGIN_ASM\r\n";
  for (int i = 0; i < 330; ++i) block += std::string(98, 'A') + "\r\n";  // 33,000 bytes of text
  InMemoryRun run;
  int code = 0;
  try {
    run.build(block);
  } catch (const base::RunError& failure) {
    code = failure.code;
  }
  EXPECT_EQ(code, 15);
  EXPECT_EQ(run.files.file("COMMAND.DAT"), word(1));
}

TEST(Parser, TypeCode) {
  TestRun run;
  EXPECT_EQ(builder::typeCode(base::ByteString("INTEGER")), 0);
  for (const char* other : {"integer", "INTEGER ", "WORD", ""}) {
    EXPECT_EQ(builder::typeCode(base::ByteString(other)), 1) << other;
  }
}

// A name resolves to its first position, as a search from position 1 finds
// it: the table full, with names that repeat, differ in case or length only,
// and the empty name; a name never collected resolves to 0.
TEST(Tables, FindCommandGivesTheFirstPositionOfEachName) {
  TestRun run;
  std::vector<std::string> names;
  for (int i = 0; names.size() < builder::maxCommandNames; ++i) {
    std::string name = "N" + std::to_string(i % 1500);
    if (i % 7 == 0) name = "n" + name.substr(1);
    if (i % 11 == 0) name += std::string(static_cast<size_t>(i % 5), 'X');
    names.push_back(i == 9 ? std::string() : name);
  }
  for (const std::string& name : names) builder::addCommandName(name);
  for (const std::string& name : names) {
    const auto first = std::find(names.begin(), names.end(), name) - names.begin() + 1;
    ASSERT_EQ(builder::findCommand(name), first) << name;
  }
  for (const char* absent : {"N1500", "NX", "n", " N1"}) {
    EXPECT_EQ(builder::findCommand(absent), 0) << absent;
  }
}
