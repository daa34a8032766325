// The reader over many blocks: skipPastField against the readField loop it
// stands for, appendLinesUntil and readLineMarking against readLine, fields
// and lines that cross blocks while the window moves its bytes to the
// front, and the point at which a field or line too long stops the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/byte_string.h"
#include "support/fault_file_system.h"
#include "support/memory_file_system.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace {

using testing_support::failureCode;
using testing_support::FsCall;

constexpr size_t block = textio::blockSize;
constexpr size_t longest = base::maxStringLength;
constexpr size_t taken = textio::gatherSize;  // bytes of a field that stop it at once

// Files held in memory, every request recorded.
struct MemoryRun {
  testing_support::MemoryFileSystem memory;
  testing_support::FaultFileSystem files{memory};
  testing_support::TestRun run{&files};

  void open(const std::string& path, const std::string& content, int number) {
    memory.addFile(path, content);
    textio::openInput(base::ByteString(std::string_view(path)), number);
  }
  // The same content as SKIP.TXT under number 1 and LOOP.TXT under number
  // 2; with `refusedRead`, the nth read of each after its first block is
  // refused.
  void openTwice(const std::string& content, int refusedRead = 0) {
    open("SKIP.TXT", content, 1);
    open("LOOP.TXT", content, 2);
    if (refusedRead == 0) return;
    for (const int number : {1, 2}) {
      files.inject({FsCall::readAt, refusedRead, false, EIO, {}, textio::readSite(number)->path});
    }
  }
  // The reads made on a file: offset and byte count of each.
  std::vector<std::pair<uint64_t, size_t>> readsOf(int number) const {
    const std::string path = textio::readSite(number)->path;
    std::vector<std::pair<uint64_t, size_t>> reads;
    for (const auto& request : files.requests()) {
      if (request.kind == FsCall::readAt && request.path == path) {
        reads.emplace_back(request.offset, request.count);
      }
    }
    return reads;
  }
};

// A read whose result outlives the next read.
struct Read {
  int code = 0;
  std::string text;
  uint64_t start = 0;

  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& read, std::ostream* os) {
  // A long text is shown by its length and ends.
  const std::string text = read.text.size() <= 40 ? read.text
                                                  : read.text.substr(0, 16) + "..." +
                                                        std::to_string(read.text.size()) + "..." +
                                                        read.text.substr(read.text.size() - 16);
  *os << "{code " << read.code << ", \"" << text << "\", start " << read.start << "}";
}

Read readFieldOf(int number) {
  Read read;
  read.code = failureCode([&] { read.text = std::string(textio::readField(number)); });
  read.start = textio::readStart(number);
  return read;
}

Read readLineOf(int number) {
  Read read;
  read.code = failureCode([&] { read.text = std::string(textio::readLine(number)); });
  read.start = textio::readStart(number);
  return read;
}

Read atEndOf(int number) {
  Read read;
  read.code = failureCode([&] { read.text = textio::atEnd(number) ? "at end" : "not at end"; });
  read.start = textio::readStart(number);
  return read;
}

// The fields over line ends a reading told of: where each began, its length.
using AcrossLines = std::vector<std::pair<uint64_t, size_t>>;

// What skipPastField stands for, and the fields over line ends its loop
// finds: those that hold a CR.
bool loopPastField(int number, std::string_view keyword, AcrossLines& across) {
  while (!textio::atEnd(number)) {
    const std::string_view field = textio::readField(number);
    if (field.find('\r') != std::string_view::npos) {
      across.emplace_back(textio::readStart(number), field.size());
    }
    if (base::upperCaseEquals(field, keyword)) return true;
  }
  return false;
}

bool loopPastField(int number, std::string_view keyword) {
  AcrossLines ignored;
  return loopPastField(number, keyword, ignored);
}

class AcrossLinesRecord final : public textio::FieldsAcrossLines {
 public:
  void fieldAcrossLines(uint64_t start, size_t length) override {
    fields.emplace_back(start, length);
  }
  AcrossLines fields;
};

Read skipOf(int number, std::string_view keyword,
            const std::function<bool(int, std::string_view)>& skip) {
  Read read;
  read.code = failureCode([&] { read.text = skip(number, keyword) ? "found" : "not found"; });
  read.start = textio::readStart(number);
  return read;
}

// One content twice: skipPastField reads number 1, the readField loop
// number 2. After each find the next field (or, every other time, the next
// line) is read from both. Every step must give the same result, code and
// start on both, after the same reads. The fields after each find, and the
// code that ended the reading (0 when the text ended).
struct Skipped {
  std::vector<std::string> following;
  int code = 0;
};

constexpr int bySkip = 1, byLoop = 2;

Skipped compareSkipWithLoop(MemoryRun& files, std::string_view keyword) {
  Skipped skipped;
  // Every other find tells of the fields over line ends: the same as the
  // loop's, and the same reads.
  AcrossLinesRecord told;
  AcrossLines found;
  for (int step = 0;; ++step) {
    SCOPED_TRACE("find " + std::to_string(step + 1));
    const bool watching = step % 2 == 0;
    const Read skip = skipOf(bySkip, keyword, [&](int number, std::string_view word) {
      return watching ? textio::skipPastField(number, word, told)
                      : textio::skipPastField(number, word);
    });
    const size_t foundBefore = found.size();
    const Read loop = skipOf(byLoop, keyword, [&](int number, std::string_view word) {
      return loopPastField(number, word, found);
    });
    if (!watching) found.resize(foundBefore);
    EXPECT_EQ(told.fields, found);
    EXPECT_EQ(skip, loop);
    EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
    if (skip != loop || skip.code != 0) {
      skipped.code = skip.code;
      return skipped;
    }
    if (skip.text != "found") break;
    const bool byLine = step % 2 == 1;
    const Read next = byLine ? readLineOf(bySkip) : readFieldOf(bySkip);
    EXPECT_EQ(next, byLine ? readLineOf(byLoop) : readFieldOf(byLoop));
    EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
    if (next.code != 0) {
      skipped.code = next.code;
      return skipped;
    }
    skipped.following.push_back(next.text);
  }
  const Read skipEnd = atEndOf(bySkip);
  EXPECT_EQ(skipEnd, atEndOf(byLoop));
  EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
  skipped.code = skipEnd.code;
  if (skipEnd.code == 0) {
    EXPECT_EQ(skipEnd.text, "at end");
  }
  return skipped;
}

Skipped compareSkipWithLoop(const std::string& content, std::string_view keyword) {
  MemoryRun files;
  files.openTwice(content);
  return compareSkipWithLoop(files, keyword);
}

struct SkipCase {
  const char* name;
  std::string content;
  std::vector<std::string> following;  // the field or line read after each find
  int code = 0;
};

void PrintTo(const SkipCase& testCase, std::ostream* os) { *os << testCase.name; }

const std::string filler127(127, 'a');

const SkipCase skipCases[] = {
    {"NoKeyword", "A,B\r\nC\r\n", {}},
    {"KeywordFirst", "COMMAND,ONE,x\r\nB\r\n", {"ONE"}},
    {"KeywordInAnyCase", "command,one\r\nCoMmAnD,two\r\n  cOMMAND  ,three\r\n", {"one", "two"}},
    {"KeywordWithTrailingSpaceIsNotIt", "COMMAND ,x\r\nCOMMAND\r\nnext\r\n", {"next"}},
    {"KeywordAfterSpaces", "x,   COMMAND,y\r\n", {"y"}},
    {"KeywordInsideAFieldIsNotIt", "COMMANDS,XCOMMAND,CO,COMMAN\r\n", {}},
    {"PairWithoutKeyword", "co,oc,cocoa,C O\r\nCOMMAND,found\r\n", {"found"}},
    {"KeywordQuoted", "\"COMMAND\" ,a\r\n\"COMMAND,b\"\r\n", {"a"}},
    {"QuotedFieldSpansLines", "x,\"a\r\nCOMMAND\r\nb\",COMMAND,c\r\nd\r\n", {"c"}},
    {"KeywordSplitByTab", "COM\tMAND,a\r\n\tCOMMAND,b\r\n", {"a", "b"}},
    {"KeywordBehindSpacesThenTabs",
     "x,  \t\tCOMMAND,a\r\n\t COMMAND,b\r\nC\tOMMAND,c\r\n",
     {"a", "c"}},
    {"PairInsideAFieldIsNotAKeyword", "CALL COL_1,JMP CO\r\nA,\tXCO\r\nCOMMAND,x\r\n", {"x"}},
    {"QuoteInsideAFieldIsNotAQuotedField",
     "DB \"COMMAND\",0\r\nDB \"a,COMMAND,b\"\r\n  \"COMMAND\",y\r\n",
     {"b\"", "y"}},
    {"KeywordSplitByLineFeed", "COMM\nAND,a\r\nx\nCOMMAND,b\r\n", {"a"}},
    {"LineFeedOnlyLineEnds", "a\nCOMMAND\nb,c\r\nCOMMAND,d\n", {"d"}},
    {"CrOnlyLineEnds", "a\rCOMMAND\rb\rCOMMAND,c", {"b", "c"}},
    {"KeywordLastInFile", "a,COMMAND", {}, 62},
    {"KeywordThenSpacesAtEnd", "a,COMMAND,   ", {}, 62},
    {"SpacesAtEndFail", "a,b,   ", {}, 62},
    {"CtrlZEndsTheText",
     "a,b\r\n\x1A"
     "COMMAND,x\r\n",
     {}},
    {"CtrlZAfterKeyword",
     "COMMAND\x1A"
     "x",
     {},
     62},
    {"CtrlZInLine", "a,b\x1A\r\n", {}},
    {"KeywordInQuotedFieldWithCtrlZ",
     "\"\x1A"
     "COMMAND\",COMMAND,x\r\n",
     {"x"}},
    {"EmptyFile", "", {}},
    {"OnlyLineEnds", "\r\n\r\n\r\r\n", {}},
    {"KeywordAfterEmptyFields", ",,\r\n,COMMAND,,x\r\n", {""}},
    {"LineCrossesABlock", filler127 + ",COMMAND,x\r\n" + filler127 + ",COMMAND,y\r\n", {"x", "y"}},
    {"CrLastInBlock", filler127 + "\r\nCOMMAND,x\r\n", {"x"}},
    {"KeywordEndsABlock", std::string(121, 'a') + ",COMMAND\r\nnext\r\n", {"next"}},
    {"KeywordCrossesABlock", std::string(124, 'a') + ",COMMAND,x\r\n", {"x"}},
    {"PairCrossesABlock", std::string(126, 'a') + "cocoa\r\nCOMMAND,x\r\n", {"x"}},
    {"LongLineOfFields",
     std::string(300, 'a') + ",b,c,d\r\nCOMMAND," + std::string(400, 'n') + "\r\n",
     {std::string(400, 'n')}},
    {"TooLongFieldBeforeKeyword", std::string(longest + 1, 'a') + ",COMMAND,x\r\n", {}, 15},
    {"TooLongFieldAfterKeyword", "COMMAND," + std::string(longest + 1, 'a') + "\r\n", {}, 15},
    {"LongestFieldAfterKeyword",
     "COMMAND," + std::string(longest, 'a') + "\r\n",
     {std::string(longest, 'a')}},
};

class SkipPastField : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipPastField, GivesWhatTheReadFieldLoopGives) {
  const SkipCase& testCase = GetParam();
  const Skipped skipped = compareSkipWithLoop(testCase.content, "COMMAND");
  EXPECT_EQ(skipped.following, testCase.following);
  EXPECT_EQ(skipped.code, testCase.code);
}

INSTANTIATE_TEST_SUITE_P(Reader, SkipPastField, ::testing::ValuesIn(skipCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Contents of a few bytes that make fields, quotes, line ends and keywords,
// and keywords of which the line search sees two letters, and of one
// letter, which it does not use.
std::string randomContent(std::mt19937& random) {
  static const char* const pieces[] = {
      "COMMAND", "command", "CoM", "co",   "Co",   "C",  "o",  "M",  "x",  "yz", " ",
      "  ",      ",",       ",",   "\r\n", "\r\n", "\r", "\n", "\t", "\"", "\"", "\x1A"};
  std::string content;
  const size_t count = random() % 400;
  for (size_t i = 0; i < count; ++i) {
    const size_t piece = random() % std::size(pieces);
    // A Ctrl-Z ends the text: put one in only now and then.
    if (pieces[piece][0] == '\x1A' && random() % 8 != 0) continue;
    content += pieces[piece];
  }
  return content;
}

TEST(SkipPastFieldRandom, GivesWhatTheReadFieldLoopGives) {
  std::mt19937 random(62);
  for (int round = 0; round < 600; ++round) {
    const std::string content = randomContent(random);
    for (const char* keyword : {"COMMAND", "CO", "C"}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", keyword " + keyword);
      compareSkipWithLoop(content, keyword);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SkipPastFieldStops, TheFieldARunStopsAtGivesWhatTheLoopGivesWhereverABlockEnds) {
  // Fields that stop a run of plain fields: quoted ones with what may
  // follow a closing quote, and unquoted ones that begin with the keyword's
  // letters, moved over the end of the first block byte by byte: each lies
  // in the window, ends it, or goes on into the next block.
  const std::string stopping[] = {
      "\"q\"",
      "\"q\" \t\n,",
      "\"co,\r\nx\"\r\n",
      "\"COMMAND\"\r\n",
      "\"command\"  x",
      "\"a\"\rco",
      "\"\",COMMAND",
      "\"a\",\x1A",
      "\"a\"\n\n\"b\"",
      "\"COMMAN\"D,",
      "COMMAND\r",
      "command\r\n",
      "\tCOMMAND",
      "CoMMAND\x1A",
      "Co\tMMAND",
      "COMMAND\nx\r\n",
      "cox",
      "COMMANDS",
      "co",
  };
  for (const std::string& piece : stopping) {
    for (size_t shift = block - 16; shift <= block + 4; ++shift) {
      SCOPED_TRACE(piece + " behind " + std::to_string(shift) + " bytes");
      const std::string content =
          std::string(shift, 'a') + ", " + piece + ",COMMAND,x\r\nb,\"y\"\r\nCOMMAND,z\r\n";
      compareSkipWithLoop(content, "COMMAND");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SkipPastFieldFaults, ARefusedReadFailsAtTheSameReadAsTheLoop) {
  std::string content;
  for (int i = 0; i < 40; ++i) {
    content += "a,b,c\r\nCOMMAND,N" + std::to_string(i) + ",x\r\n\"q,\r\nCOMMAND\"  \r\n";
  }
  // The nth read after the first block refused, until no read is left.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("refused read " + std::to_string(nth));
    MemoryRun files;
    files.openTwice(content, nth);
    const int code = compareSkipWithLoop(files, "COMMAND").code;
    if (files.files.faultsFired() == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_GT(nth, static_cast<int>(content.size() / block));
      break;
    }
    EXPECT_EQ(code, 57);
    EXPECT_EQ(files.files.faultsFired(), 2);
  }
}

// A library of many short lines, some with the keyword: the window moves
// its bytes to the front many times.
TEST(SkipPastFieldLongFile, FindsEveryKeywordWhereItStands) {
  std::string content;
  std::vector<uint64_t> starts;
  std::vector<std::string> names;
  for (int line = 0; content.size() < 100'000; ++line) {
    if (line % 7 == 3) {
      content += line % 2 == 0 ? "COMMAND," : "  command,";
      starts.push_back(content.size() - 8);
      names.push_back("NAME" + std::to_string(line));
      content += names.back() + ",x\r\n";
    } else {
      // Some lines hold the keyword's first two letters, most do not.
      content += "PARAMS,A" + std::to_string(line) + (line % 3 == 0 ? ",comma" : ",b") + "\r\n";
    }
  }
  MemoryRun files;
  files.openTwice(content);
  std::vector<uint64_t> found;
  std::vector<std::string> following;
  while (textio::skipPastField(bySkip, "COMMAND")) {
    found.push_back(textio::readStart(bySkip));
    following.emplace_back(textio::readField(bySkip));
  }
  EXPECT_EQ(found, starts);
  EXPECT_EQ(following, names);
  // One read per block, each at the first unread byte, and the one that
  // finds the end.
  std::vector<std::pair<uint64_t, size_t>> blocks;
  for (size_t at = 0; at < content.size(); at += block) blocks.emplace_back(at, block);
  blocks.emplace_back(content.size(), block);
  const auto reads = files.readsOf(bySkip);
  EXPECT_EQ(reads, blocks);
  // And the readField loop makes the same reads.
  while (loopPastField(byLoop, "COMMAND")) textio::readField(byLoop);
  EXPECT_EQ(files.readsOf(byLoop), reads);
}

}  // namespace

// Bytes that a field keeps, in a pattern that shows a lost or doubled piece.
std::string patternText(size_t length) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijk";
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(letters[(i * 7 + i / 256) % 47]);
  return text;
}

// A field or line of `length` bytes that count towards the limit, in each
// form the reader takes it.
enum class Form { field, quotedField, droppingField, line };

struct LongPiece {
  std::string bytes;  // as the file holds it, up to its CR
  std::string text;   // as it is read
  // The index in `bytes` of the byte that makes `taken` bytes taken, when
  // there are that many.
  std::optional<size_t> takenAt;
};

LongPiece longPiece(Form form, size_t length) {
  LongPiece piece;
  piece.text = patternText(length);
  if (form == Form::line) {
    for (size_t i = 5; i < length; i += 37) piece.text[i] = ",\"\t\n "[i % 5];
  }
  size_t skipped = form == Form::quotedField ? 1 : 0;
  if (form == Form::quotedField) piece.bytes = "\"";
  for (size_t i = 0; i < length; ++i) {
    // A field that drops TABs and LFs: they do not count.
    if (form == Form::droppingField && i % 50 == 0) {
      piece.bytes += i % 100 == 0 ? '\t' : '\n';
      ++skipped;
    }
    piece.bytes += piece.text[i];
    if (i + 1 == taken) piece.takenAt = i + skipped;
  }
  if (form == Form::quotedField) piece.bytes += "\"";
  return piece;
}

using LongCase = std::tuple<Form, size_t, std::string>;

class TooLong : public ::testing::TestWithParam<LongCase> {};

// The reads a field or line makes: every block up to the one that holds
// the byte at `last`.
std::vector<std::pair<uint64_t, size_t>> blocksThrough(size_t last) {
  std::vector<std::pair<uint64_t, size_t>> blocks;
  for (size_t at = 0; at <= last; at += block) blocks.emplace_back(at / block * block, block);
  return blocks;
}

TEST_P(TooLong, StopsOnceTheLimitIsTakenBeforeTheNextBlock) {
  const auto& [form, length, before] = GetParam();
  const LongPiece piece = longPiece(form, length);
  const std::string content = before + piece.bytes + "\r\nCOMMAND,NEXT\r\n";
  const size_t lineEnd = before.size() + piece.bytes.size();  // the CR
  MemoryRun files;
  files.open("IN.TXT", content, 1);
  if (!before.empty()) textio::readLine(1);  // the line before
  const Read read = form == Form::line ? readLineOf(1) : readFieldOf(1);
  EXPECT_EQ(read.code, length > longest ? 15 : 0);
  if (read.code == 0) {
    EXPECT_TRUE(read.text == piece.text);
  }
  EXPECT_EQ(read.start, before.size());
  // Stopped at once with the byte that reached the limit, else read up to
  // the LF looked for after the CR.
  const size_t last = piece.takenAt ? before.size() + *piece.takenAt : lineEnd + 1;
  EXPECT_EQ(files.readsOf(1), blocksThrough(last));
  if (read.code == 0) {
    EXPECT_EQ(readFieldOf(1).text, "COMMAND");
  }
}

std::string longCaseName(const ::testing::TestParamInfo<LongCase>& info) {
  static const char* const forms[] = {"Field", "Quoted", "Dropping", "Line"};
  const auto& [form, length, before] = info.param;
  return forms[static_cast<int>(form)] + std::to_string(length) + "After" +
         std::to_string(before.size());
}

INSTANTIATE_TEST_SUITE_P(
    Reader, TooLong,
    ::testing::Combine(::testing::Values(Form::field, Form::quotedField, Form::droppingField,
                                         Form::line),
                       ::testing::Values(longest - 1, longest, longest + 1, taken - 1, taken,
                                         taken + 1, taken + 3 * block + 5),
                       ::testing::Values("", "A\r\n", std::string(126, 'x') + "\r\n")),
    longCaseName);

TEST(TooLongBySkip, StopsAtTheSameReadAsReadField) {
  for (const Form form : {Form::field, Form::quotedField, Form::droppingField}) {
    for (const size_t length : {longest, longest + 1, taken, taken + 200}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(form)) + ": " + std::to_string(length));
      const std::string content = "a,b\r\n" + longPiece(form, length).bytes + ",COMMAND,x\r\n";
      EXPECT_EQ(compareSkipWithLoop(content, "COMMAND").code, length > longest ? 15 : 0);
    }
  }
}

// A content built piece by piece with the fields it holds.
struct Built {
  std::string content;
  std::vector<std::string> fields;

  void add(std::string_view bytes, std::initializer_list<std::string> fieldsOfBytes) {
    content += bytes;
    fields.insert(fields.end(), fieldsOfBytes);
  }
};

// Fields of every kind the reader takes apart: quoted ones followed by
// spaces, TABs and LFs over a block, long ones, short lines whose CR falls
// on every place of a block, fields that drop bytes, the keyword.
void addEveryKindOfField(Built& built) {
  std::string blanks;
  for (size_t i = 0; i < 200; ++i) blanks += " \t \n"[i % 4];
  built.add("\"QUOTED\"" + blanks + ",", {"QUOTED"});
  built.add("\"Q2\"" + std::string(140, ' ') + "\r\n", {"Q2"});
  const std::string longField = patternText(300);
  built.add(longField + "\r\n", {longField});
  for (int i = 0; i < 30; ++i) {
    built.add("s" + std::to_string(i) + ",t" + std::to_string(i) + "\r\n",
              {"s" + std::to_string(i), "t" + std::to_string(i)});
  }
  built.add("ab\tcd,ef\ngh\r\n", {"abcd", "efgh"});
  std::string quoted = patternText(500);
  for (size_t i = 3; i < quoted.size(); i += 61) quoted[i] = ",\r\n\t"[i % 4];
  built.add("\"" + quoted + "\"\r\n", {quoted});
  built.add("COMMAND,NAME\r\n", {"COMMAND", "NAME"});
  for (int i = 0; i < 20; ++i)
    built.add("\"q" + std::to_string(i) + "\"  \r\n", {"q" + std::to_string(i)});
  built.add("x\r", {"x"});
}

// The lines of a content: up to each CR, an LF after it dropped.
std::vector<std::string> linesOf(const std::string& content) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\r') {
      line += content[i];
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
    if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The window moves its bytes to the front first when it reads the block at
// this offset, whatever was read before.
constexpr size_t firstMove = textio::windowSize;

TEST(ReaderWindow, FieldsAndLinesComeBackWholeWhereverTheWindowMoves) {
  Built unit;
  addEveryKindOfField(unit);
  // A first line of every length from 0 up to the unit's puts each byte of
  // the unit at the place where the window first moves.
  for (size_t first = 0; first < unit.content.size(); ++first) {
    SCOPED_TRACE("first line of " + std::to_string(first) + " bytes");
    Built built;
    built.add(std::string(first, 'p') + "\r\n", {std::string(first, 'p')});
    while (built.content.size() < firstMove + 2 * unit.content.size()) addEveryKindOfField(built);
    const std::vector<std::string> lines = linesOf(built.content);
    MemoryRun files;
    files.open("FIELDS.TXT", built.content, 1);
    files.open("LINES.TXT", built.content, 2);
    std::vector<std::string> fields;
    while (!textio::atEnd(1)) fields.emplace_back(textio::readField(1));
    std::vector<std::string> linesRead;
    while (!textio::atEnd(2)) linesRead.emplace_back(textio::readLine(2));
    ASSERT_TRUE(fields == built.fields);
    ASSERT_TRUE(linesRead == lines);
    compareSkipWithLoop(built.content, "COMMAND");
    if (::testing::Test::HasFailure()) return;
  }
}

// A long field or line whose end lies where the window first moves: the
// block read then (for the LF after its CR, or for the blanks after its
// closing quote) lands on bytes the field or line lay in. What it gives
// must still be its own bytes.
TEST(ReaderWindow, ALongFieldOrLineEndingWhereTheWindowMovesComesBackWhole) {
  std::string blanks;
  for (size_t i = 0; i < 3 * block + 7; ++i) blanks += " \t\n"[i % 3];
  for (const Form form : {Form::field, Form::quotedField, Form::droppingField, Form::line}) {
    for (const size_t length : {size_t{20000}, size_t{32000}, longest}) {
      const LongPiece piece = longPiece(form, length);
      if (piece.bytes.size() + 2 >= firstMove - block) continue;  // TABs and LFs make it longer
      const std::string behind = form == Form::quotedField ? blanks + "," : "\r\n";
      // The last byte of the piece from just before the last block that
      // fits in the window to just after it.
      for (size_t end = firstMove - block - 2; end <= firstMove + 2; ++end) {
        SCOPED_TRACE(std::to_string(static_cast<int>(form)) + ", " + std::to_string(length) +
                     " bytes ending at " + std::to_string(end));
        const size_t before = end + 1 - piece.bytes.size() - 2;
        MemoryRun files;
        files.open("IN.TXT", std::string(before, 'b') + "\r\n" + piece.bytes + behind + "NEXT\r\n",
                   1);
        textio::readLine(1);
        const Read read = form == Form::line ? readLineOf(1) : readFieldOf(1);
        ASSERT_EQ(read.code, 0);
        ASSERT_TRUE(read.text == piece.text);
        ASSERT_EQ(readFieldOf(1).text, "NEXT");
      }
    }
  }
}

// What appendLinesUntil stands for: the assembly loop of the parser.
bool loopAppendingLines(int number, std::string_view endLine, base::ByteString& text) {
  while (!textio::atEnd(number)) {
    const std::string_view line = textio::readLine(number);
    if (line == endLine) return true;
    text.append(line);
    text.append(std::string_view("\r\n"));
  }
  return false;
}

// appendLinesUntil on number 1 and its loop on number 2, each text started
// anew after every end line: the same results, codes, starts, texts and
// reads at every step. The number of end lines found.
int compareAppendWithLoop(MemoryRun& files) {
  constexpr std::string_view endLine = "END_ASM";
  for (int found = 0;; ++found) {
    SCOPED_TRACE("text " + std::to_string(found + 1));
    base::ByteString texts[2];
    Read reads[2];
    for (const int number : {bySkip, byLoop}) {
      Read& read = reads[number - 1];
      base::ByteString& text = texts[number - 1];
      read.code = failureCode([&] {
        const bool ended = number == bySkip ? textio::appendLinesUntil(number, endLine, text)
                                            : loopAppendingLines(number, endLine, text);
        read.text = ended ? "found" : "not found";
      });
      read.start = textio::readStart(number);
    }
    EXPECT_EQ(reads[0], reads[1]);
    EXPECT_EQ(texts[0].view(), texts[1].view());
    EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
    if (reads[0] != reads[1] || reads[0].code != 0 || reads[0].text != "found") return found;
  }
}

int compareAppendWithLoop(const std::string& content) {
  MemoryRun files;
  files.openTwice(content);
  return compareAppendWithLoop(files);
}

// Up to 300 of the pieces and now and then a long line; a Ctrl-Z ends the
// text, so one goes in only now and then.
template <size_t count>
std::string randomLines(std::mt19937& random, const char* const (&pieces)[count]) {
  std::string content;
  const size_t length = random() % 300;
  for (size_t i = 0; i < length; ++i) {
    const char* piece = pieces[random() % count];
    if (piece[0] == '\x1A' && random() % 8 != 0) continue;
    content += random() % 40 == 0 ? std::string(random() % 300, 'L') : piece;
  }
  return content;
}

TEST(AppendLinesUntil, GivesWhatTheReadLineLoopGives) {
  std::mt19937 random(7);
  static const char* const pieces[] = {
      "END_ASM", "END_ASM", "end_asm", "END_ASM ", " END_ASM", "END_AS", "MOV AX,1", "x", "",
      "\r\n",    "\r\n",    "\r\n",    "\r",       "\n",       "\x1A",   "\"",       "\t"};
  for (int round = 0; round < 1500; ++round) {
    const std::string content = randomLines(random, pieces);
    SCOPED_TRACE("round " + std::to_string(round));
    compareAppendWithLoop(content);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(AppendLinesUntil, ATextTooLongFailsAtTheSameLineAsTheLoop) {
  // Lines that reach the longest text at every place of a line and its
  // line end, ended by an end line or by the end of the file.
  for (size_t lineLength : {1, 7, 60, 126}) {
    for (size_t shift = 0; shift < lineLength + 2; ++shift) {
      std::string content = std::string(shift, 's') + "\r\n";
      while (content.size() < longest + 300) content += std::string(lineLength, 'a') + "\r\n";
      for (const char* end : {"END_ASM\r\n", ""}) {
        SCOPED_TRACE("lines of " + std::to_string(lineLength) + ", shifted by " +
                     std::to_string(shift) + (*end != 0 ? ", end line" : ", end of file"));
        EXPECT_EQ(compareAppendWithLoop(content + end), 0);
      }
    }
  }
  // Just within: the text ends at the longest length.
  std::string content;
  while (content.size() + 12 <= longest) content += "0123456789\r\n";
  content += std::string(longest - content.size() - 2, 'z') + "\r\nEND_ASM\r\n";
  EXPECT_EQ(compareAppendWithLoop(content), 1);
}

TEST(AppendLinesUntil, ARefusedReadFailsAtTheSameReadAsTheLoop) {
  // Texts of a few lines, and texts of many blocks, whose lines the text
  // has the room for before the read that is refused.
  std::string shortTexts;
  std::string longTexts;
  for (int i = 0; i < 30; ++i) {
    shortTexts += "  MOV AX," + std::to_string(i) + "\r\n\r\nPUSH AX\r\nEND_ASM\r\nNEEDS,x\r\n";
    if (i % 10 == 0) longTexts += "\r\nEND_ASM\r\n";
    for (int line = 0; line < 40; ++line) longTexts += "  LINE " + std::to_string(line) + "\r\n";
  }
  for (const std::string& content : {shortTexts, longTexts}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("refused read " + std::to_string(nth));
      MemoryRun files;
      files.openTwice(content, nth);
      compareAppendWithLoop(files);
      if (files.files.faultsFired() == 0) break;
      EXPECT_EQ(files.files.faultsFired(), 2);
    }
  }
}

// Lines of `length` bytes with their CR LF (at least two), `count` of them.
std::string linesOfLength(size_t length, size_t count, char fill = 'm') {
  std::string lines;
  for (size_t i = 0; i < count; ++i) lines += std::string(length - 2, fill) + "\r\n";
  return lines;
}

// Lines from the start of the file up to `at`, so that what follows them
// begins there (`at` is not 1: no line is one byte long with its CR LF).
std::string linesUpTo(size_t at) {
  std::string lines;
  while (lines.size() < at) {
    size_t length = std::min<size_t>(at - lines.size(), 23);
    if (at - lines.size() - length == 1) --length;
    lines += linesOfLength(length, 1);
  }
  return lines;
}

struct AppendCase {
  const char* name;
  std::string content;
  int endLines;  // the end lines found before the text ends or a read fails
};

void PrintTo(const AppendCase& testCase, std::ostream* os) { *os << testCase.name; }

const std::string endAsm = "END_ASM\r\n";

const AppendCase appendCases[] = {
    {"ManyLinesPerBlock", linesOfLength(12, 100) + endAsm + linesOfLength(9, 50) + endAsm, 2},
    {"EmptyText", endAsm + endAsm + "x\r\n", 2},
    {"EndLineFirstInABlock", linesUpTo(block) + endAsm + "x\r\n", 1},
    {"EndLineCrossesABlock", linesUpTo(block - 4) + endAsm + endAsm, 2},
    {"EndLineCrLastInBlock", linesUpTo(block - 8) + endAsm + "x\r\n" + endAsm, 2},
    {"EndLineCrFirstInBlock", linesUpTo(block - 7) + endAsm + "x\r\n", 1},
    {"EndLineAtThePhysicalEnd", linesUpTo(block - 4) + "END_ASM", 1},
    {"EndLineWithCrAtThePhysicalEnd", linesUpTo(block - 4) + "END_ASM\r", 1},
    {"LoneCrInARun", "a\r\nb\rc\r\nd\r\n" + endAsm + "e\r\r\n" + endAsm, 2},
    {"LoneCrLastInBlock", linesUpTo(block - 2) + "x\rEND_ASM\r\ny\r\n" + endAsm, 2},
    {"CrLfAcrossBlocks", linesUpTo(block - 2) + "x\r\nEND_ASM\r\n", 1},
    {"LineFeedsAlone", "a\nb\r\n\n\r\n\nEND_ASM\r\nEND_ASM\n\r\n" + endAsm, 1},
    {"CtrlZInARun",
     "a\r\nb\x1A"
     "c\r\n" +
         endAsm,
     0},
    {"CtrlZFirstInABlock", linesUpTo(block) + "\x1A" + endAsm, 0},
    {"CtrlZAfterAnEndLine", linesUpTo(50) + endAsm + "\x1A" + endAsm, 1},
    {"TextEndsInALine", linesUpTo(block - 5) + "abcdefghij", 0},
    {"TextEndsAtTheEndOfABlock", linesUpTo(2 * block), 0},
    {"TextEndsInALineAtTheEndOfABlock", linesUpTo(2 * block - 3) + "abc", 0},
    {"TextEndsWithACr", linesUpTo(block - 2) + "ab\r", 0},
    {"LinesAsLongAsABlock", "xy\r\n" + linesOfLength(block, 5) + endAsm, 1},
    {"LinesLongerThanABlock",
     "xy\r\n" + linesOfLength(block + 1, 5) + linesOfLength(block + 3, 2) + endAsm, 1},
    {"LinesOfTwoBlocks", "xy\r\n" + linesOfLength(2 * block + 5, 4) + linesOfLength(7, 40) + endAsm,
     1},
    {"EndLineAfterALongLine", "xy\r\n" + linesOfLength(3 * block, 1) + endAsm + "z\r\n" + endAsm,
     2},
    {"NearEndLines",
     linesUpTo(block - 6) + "END_AS\r\nEND_ASMX\r\nend_asm\r\n END_ASM\r\n" + endAsm, 1},
};

class AppendLinesCases : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendLinesCases, GiveWhatTheReadLineLoopGives) {
  EXPECT_EQ(compareAppendWithLoop(GetParam().content), GetParam().endLines);
}

INSTANTIATE_TEST_SUITE_P(Reader, AppendLinesCases, ::testing::ValuesIn(appendCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendLinesUntil, AnEndLineOrALoneCrAtEveryPlaceOfABlockIsWhereTheLoopFindsIt) {
  // The end line, a lone CR and a Ctrl-Z after lines of every length
  // that puts them anywhere in the first two blocks, and again after the
  // block in which the last line crossed.
  for (const std::string_view piece : {"END_ASM\r\n", "x\ry\r\n", "x\x1A"}) {
    for (size_t at = 0; at < 2 * block + 4; ++at) {
      if (at == 1) continue;
      SCOPED_TRACE(std::string(piece.substr(0, 2)) + " at " + std::to_string(at));
      const std::string text = linesUpTo(at) + std::string(piece);
      const int found = piece[0] == 'E' ? 3 : piece[1] == '\r' ? 1 : 0;
      EXPECT_EQ(compareAppendWithLoop(text + text + endAsm), found);
    }
  }
}

// Short lines over many windows, an end line now and then: the window moves
// its bytes to the front while a line is searched again with those after it.
TEST(AppendLinesUntil, ShortLinesOverManyWindowsGiveWhatTheLoopGives) {
  std::mt19937 random(23);
  for (int round = 0; round < 4; ++round) {
    // Texts of 1,000 to 20,000 bytes, within the longest string.
    std::string content;
    int endLines = 0;
    for (size_t textStart = 0; content.size() < 3 * firstMove;) {
      content += linesOfLength(2 + random() % 30, 1 + random() % 8, static_cast<char>('a' + round));
      if (content.size() - textStart > 1000 + random() % 19000) {
        content += endAsm;
        textStart = content.size();
        ++endLines;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(compareAppendWithLoop(content + endAsm), endLines + 1);
  }
}

namespace {

// readLineMarking on number 1 and readLine on number 2, each read with
// atEnd asked before it only every other time: the same line, code and
// start after the same reads at every step, and the mark where the line's
// first ';' is. The code that ended the reading.
int compareMarkingWithReadLine(MemoryRun& files) {
  for (int step = 0;; ++step) {
    SCOPED_TRACE("line " + std::to_string(step + 1));
    if (step % 2 == 0) {
      const Read end = atEndOf(bySkip);
      EXPECT_EQ(end, atEndOf(byLoop));
      if (end.code != 0) return end.code;
    }
    Read marking;
    size_t beforeMark = 0;
    marking.code = failureCode([&] {
      const textio::MarkedLine read = textio::readLineMarking<';'>(bySkip);
      marking.text = std::string(read.line);
      beforeMark = read.beforeMark;
    });
    marking.start = textio::readStart(bySkip);
    const Read plain = readLineOf(byLoop);
    EXPECT_EQ(marking, plain);
    EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
    if (marking != plain || marking.code != 0) return marking.code;
    EXPECT_EQ(beforeMark, std::min(plain.text.find(';'), plain.text.size())) << plain.text;
  }
}

int compareMarkingWithReadLine(const std::string& content) {
  MemoryRun files;
  files.openTwice(content);
  return compareMarkingWithReadLine(files);
}

struct MarkCase {
  const char* name;
  std::string content;
  int code = 62;  // reading on past the end fails
};

void PrintTo(const MarkCase& testCase, std::ostream* os) { *os << testCase.name; }

const MarkCase markCases[] = {
    {"NoMark", "  MOV AX,1\r\nRET\r\n"},
    {"MarkAfterCode", "  MOV AX,1   ; one\r\n"},
    {"MarkFirst", "; only a comment\r\n;\r\n"},
    {"SecondMarkIgnored", "a;b;c\r\n"},
    {"MarkLastBeforeCr", "abc;\r\nx\r\n"},
    {"EmptyLines", "\r\n\r\n;\r\n"},
    {"MarkBehindCtrlZ", "abc\x1A;x\r\n"},
    {"MarkThenCtrlZ",
     "ab;c\x1A"
     "d\r\n"},
    {"LineFeedsInLine", "a\nb;\nc\r\n\n;\r\n"},
    {"CrOnlyLineEnds", "a;b\rc\rd;"},
    {"LastLineWithoutCr", "x\r\nlast ; line"},
    {"LastLineAMark", "x\r\n;"},
    {"MarkInLineAcrossBlocks", std::string(120, 'a') + " ; " + std::string(20, 'b') + "\r\n"},
    {"MarkInNextBlock", std::string(130, 'a') + ";b\r\n"},
    {"MarkLastInBlock", std::string(127, 'a') + ";\r\nnext\r\n"},
    {"MarkFirstInBlock", std::string(128, 'a') + ";\r\nnext\r\n"},
    {"CrLastInBlock", std::string(125, 'a') + ";\r\nx;y\r\n"},
    {"LineOverBlocksWithoutMark", std::string(400, 'L') + "\r\n;\r\n"},
    {"LongestLineMarkedLast", std::string(longest - 1, 'a') + ";\r\nz\r\n"},
    {"TooLongLineMarkedFirst", ";" + std::string(longest, 'a') + "\r\n", 15},
    {"TooLongLineMarkedLast", std::string(longest, 'a') + ";\r\n", 15},
    {"TakenLineWithMark", std::string(100, 'a') + ";" + std::string(taken, 'b') + "\r\n", 15},
    {"EmptyFile", ""},
};

class ReadLineMarking : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ReadLineMarking, GivesWhatReadLineGivesAndTheFirstMark) {
  EXPECT_EQ(compareMarkingWithReadLine(GetParam().content), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadLineMarking, ::testing::ValuesIn(markCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadLineMarkingAround, AMarkAtEveryPlaceOfABlockAndALineEnd) {
  // A line of `length` bytes with its mark at `mark`, after a first line
  // that puts it across the block end at every place.
  for (const size_t length : {1, 15, 16, 17, 40, 140}) {
    for (size_t mark = 0; mark < length; mark += (length > 40 ? 7 : 1)) {
      for (size_t first = block - length - 4; first < block + 2; ++first) {
        std::string line(length, ' ');
        for (size_t i = 0; i < length; i += 3) line[i] = 'c';
        line[mark] = ';';
        SCOPED_TRACE(std::to_string(length) + " bytes, mark at " + std::to_string(mark) +
                     ", first line " + std::to_string(first));
        compareMarkingWithReadLine(std::string(first, 'f') + "\r\n" + line + "\r\n" + line);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST(ReadLineMarkingRandom, GivesWhatReadLineGivesAndTheFirstMark) {
  std::mt19937 random(59);
  static const char* const pieces[] = {";",    ";",    "a",  "bc", " ",  "   ",
                                       "\r\n", "\r\n", "\r", "\n", "\t", "\x1A"};
  for (int round = 0; round < 1500; ++round) {
    const std::string content = randomLines(random, pieces);
    SCOPED_TRACE("round " + std::to_string(round));
    compareMarkingWithReadLine(content);
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ReadLineMarkingNumbers, ANumberNotOpenForInputFailsAsInReadLine) {
  MemoryRun files;
  files.open("IN.TXT", "a;b\r\n", 1);
  textio::openOutput("OUT.TXT", 2);
  const std::pair<int, int> cases[] = {{0, 52}, {2, 54}, {3, 52}, {16, 52}};
  for (const auto& [number, code] : cases) {
    EXPECT_EQ(failureCode([number] { textio::readLineMarking<';'>(number); }), code) << number;
    EXPECT_EQ(failureCode([number] { textio::readLine(number); }), code) << number;
  }
  EXPECT_EQ(textio::readLineMarking<';'>(1).beforeMark, 1u);
}

// The reading of the cleaning pass: readLinesMarking, and readLineMarking
// for a line it stops before, after atEnd, on number 1; readLine after
// atEnd on number 2. The same lines, starts and reads, and the same code at
// the end; each mark where the line's first ';' is. The code that ended
// the reading (0 at the end of the text).
int compareLinesWithReadLine(MemoryRun& files) {
  std::vector<Read> marked;
  const auto take = [&](const textio::MarkedLine& read) {
    marked.push_back({0, std::string(read.line), textio::readStart(bySkip)});
    EXPECT_EQ(read.beforeMark, std::min(read.line.find(';'), read.line.size())) << read.line;
  };
  const int code = failureCode([&] {
    while (!textio::atEnd(bySkip)) {
      textio::readLinesMarking<';'>(bySkip, take);
      if (textio::atEnd(bySkip)) break;
      take(textio::readLineMarking<';'>(bySkip));
    }
  });
  std::vector<Read> plain;
  int plainCode = 0;
  for (;;) {
    const Read end = atEndOf(byLoop);
    if (end.code != 0 || end.text == "at end") {
      plainCode = end.code;
      break;
    }
    const Read line = readLineOf(byLoop);
    if (line.code != 0) {
      plainCode = line.code;
      break;
    }
    plain.push_back(line);
  }
  EXPECT_EQ(marked, plain);
  EXPECT_EQ(code, plainCode);
  EXPECT_EQ(textio::readStart(bySkip), textio::readStart(byLoop));
  EXPECT_EQ(files.readsOf(bySkip), files.readsOf(byLoop));
  return code;
}

int compareLinesWithReadLine(const std::string& content) {
  MemoryRun files;
  files.openTwice(content);
  return compareLinesWithReadLine(files);
}

class ReadLinesMarking : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ReadLinesMarking, GiveWhatTheReadLineLoopGives) {
  // The loop asks atEnd before each line: it ends at the end of the text.
  const int code = GetParam().code == 62 ? 0 : GetParam().code;
  EXPECT_EQ(compareLinesWithReadLine(GetParam().content), code);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadLinesMarking, ::testing::ValuesIn(markCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadLinesMarkingAround, ALineEndAtEveryPlaceOfABlockAndTheFileEnd) {
  // A line that ends in CR LF, a lone CR, a Ctrl-Z or nothing after lines
  // that put its end anywhere in the first blocks, with a mark or none,
  // then more lines or the end of the file.
  for (const std::string_view end : {"\r\n", "\r", "\x1A", ""}) {
    for (size_t at = 0; at < 3 * block + 4; ++at) {
      if (at == 1) continue;
      for (const std::string_view line : {"ab", "a;b", ";", ""}) {
        for (const std::string_view after : {"", "next\r\n", "\r\n"}) {
          SCOPED_TRACE(std::to_string(at) + " [" + std::string(line) + "] then [" +
                       std::string(after) + "], end " + std::to_string(end.size()));
          compareLinesWithReadLine(linesUpTo(at) + std::string(line) + std::string(end) +
                                   std::string(after));
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

TEST(ReadLinesMarkingWindows, ShortAndLongLinesOverManyWindowsGiveWhatTheLoopGives) {
  // The window moves its bytes to the front while a short line goes on
  // after its valid bytes; now and then a line longer than a block.
  std::mt19937 random(31);
  std::string content;
  while (content.size() < 3 * firstMove) {
    content += random() % 50 == 0 ? linesOfLength(block + random() % 400, 1)
                                  : linesOfLength(2 + random() % 40, 1 + random() % 8, ';');
  }
  compareLinesWithReadLine(content);
}

TEST(ReadLinesMarkingRandom, GiveWhatTheReadLineLoopGives) {
  std::mt19937 random(61);
  static const char* const pieces[] = {";",    ";",    "a",  "bc", " ",  "   ",
                                       "\r\n", "\r\n", "\r", "\n", "\t", "\x1A"};
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    compareLinesWithReadLine(randomLines(random, pieces));
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(ReadLineMarkingFaults, ARefusedReadFailsAtTheSameReadAsReadLine) {
  std::string content;
  for (int i = 0; i < 30; ++i) {
    content += "  MOV AX," + std::to_string(i) + " ; set\r\n" + std::string(i * 5, 'x') + "\r\n";
  }
  // Each way of reading, and the code it ends with once no read is refused.
  const std::pair<int (*)(MemoryRun&), int> readings[] = {{compareMarkingWithReadLine, 62},
                                                          {compareLinesWithReadLine, 0}};
  for (const auto& [compare, endCode] : readings) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("refused read " + std::to_string(nth) + ", end code " + std::to_string(endCode));
      MemoryRun files;
      files.openTwice(content, nth);
      const int code = compare(files);
      if (files.files.faultsFired() == 0) {
        EXPECT_EQ(code, endCode);
        break;
      }
      EXPECT_EQ(code, 57);
      EXPECT_EQ(files.files.faultsFired(), 2);
    }
  }
}

}  // namespace
