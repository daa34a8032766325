// cmddump: the reader unit fed with bytes, and the program run on files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "dump/database_reader.h"
#include "dump/report.h"
#include "support/json.h"

using testing_support::Json;
using testing_support::parseJson;
using testing_support::validUtf8;

namespace {

using dump::DamageKind;

// ---------------------------------------------------------------------------
// Building database bytes

std::string word(int value) {
  // The cast wraps negative values modulo 65536, so word(-1) gives FF FF, the end marker, and
  // word(-2) gives FE FF. The low byte goes first.
  const auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// The count comes first in this string constructor and the fill character second. A "\0" literal
// could not do the same, as it would end at its first zero byte.
std::string zeros(size_t count) { return std::string(count, '\0'); }

// A list of 17 words: the given elements (end marker included, and any
// stale elements behind it), then zeros.
std::string list(const std::vector<int>& elements) {
  // At most 17 elements fit. With more, 34 - bytes.size() would wrap round to a huge size_t and
  // the string constructor would throw. No end marker is added here, so a caller that wants a
  // well-formed list passes the -1 itself, as in {0, 1, -1}.
  std::string bytes;
  for (const int element : elements) bytes += word(element);
  return bytes + zeros(34 - bytes.size());
}

// Lays out one entry: name length, name, then a 72-byte record of zero word, two 34-byte lists and
// text length, then the text. Both lengths are taken from the strings, so they agree with the
// content; tests that need a wrong length change the bytes afterwards. BARX with its 6-byte text
// takes 2 + 4 + 72 + 6 = 84 bytes.
std::string entry(const std::string& name, const std::vector<int>& paramTypes,
                  const std::vector<int>& needs, const std::string& asmText) {
  return word(static_cast<int>(name.size())) + name + word(0) + list(paramTypes) + list(needs) +
         word(static_cast<int>(asmText.size())) + asmText;
}

// The 88-byte database of one command FOO with an INTEGER and a WORD
// parameter, no needed commands and the text "PUSH AX".
const std::string workedExample = std::string("\x01\x00", 2) + std::string("\x03\x00", 2) + "FOO" +
                                  zeros(2) + zeros(2) + std::string("\x01\x00", 2) + "\xFF\xFF" +
                                  zeros(28) + "\xFF\xFF" + zeros(32) + std::string("\x09\x00", 2) +
                                  "PUSH AX\r\n";

// Two entries: the worked example's FOO at offset 2, then BARX at offset 88
// (name at 90, record at 94, a 6-byte text at 166), 172 bytes.
std::string twoEntries() {
  // substr(2) drops the example's own count so that word(2) can replace it. BARX needs command 1,
  // which is FOO, and 0, an unknown name. Its text ends in a lone CR, which gives the report tests
  // a last line without CR LF. Offsets throughout the tests depend on these exact lengths.
  return word(2) + workedExample.substr(2) + entry("BARX", {-1}, {1, 0, -1}, "POP\r\n\r");
}

// Many callers pass a temporary string that is gone once the call's statement ends, so the tests
// rely on the returned Database keeping its own copy of names and texts.
dump::Database read(const std::string& bytes) {
  return dump::readDatabase(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Takes the string by value, so the caller's bytes stay as they are and calls can be nested to
// change two bytes. The index must lie inside the string, as operator[] does not check it.
std::string withByte(std::string bytes, size_t index, char value) {
  bytes[index] = value;
  return bytes;
}

// Collects 6 bits per character and emits a byte as soon as 8 are held. For "Rk9P" the values are
// 17, 36, 61 and 15: after two characters 12 bits are held, the top 8 give 0x46 'F' and 4 remain;
// the next two characters give 0x4F 'O' each.
std::string decodeBase64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    // Padding ends the data. The 2 or 4 bits still held at that point are filler and are dropped.
    if (c == '=') break;
    // Old bits are not cleared but shifted out at the top. That does no harm, since at most 13
    // bits are in use and the mask below keeps only 8 of them.
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

// Builds the expected display form of raw bytes with the same conversion table as the program's
// base unit. The cast to uint8_t matters where char is signed: byte 0xFF would otherwise arrive as
// a negative number.
std::string glyphs(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text += base::cp437Utf8(static_cast<uint8_t>(c));
  return text;
}

// ---------------------------------------------------------------------------
// The reader unit

TEST(DumpReader, ReadsTheWorkedExample) {
  // The single-byte edits further down count on this layout: name length at 2, name at 4, zero
  // word at 7, parameter list at 9, needs list at 43, text length at 77, text at 79. A change to
  // the example that moves any of these breaks them.
  ASSERT_EQ(workedExample.size(), 88u);
  const dump::Database database = read(workedExample);
  EXPECT_FALSE(database.damage);
  EXPECT_EQ(database.commandCount, 1);
  ASSERT_EQ(database.entries.size(), 1u);
  const dump::DatabaseEntry& foo = database.entries[0];
  EXPECT_EQ(foo.offset, 2u);
  EXPECT_EQ(foo.name, "FOO");
  EXPECT_EQ(foo.zeroWord, 0);
  // The end marker closes the list but is not part of the result, so the three stored words 0, 1,
  // -1 give two elements.
  EXPECT_EQ(foo.paramTypes, (std::vector<int16_t>{0, 1}));
  EXPECT_TRUE(foo.needs.empty());
  EXPECT_EQ(foo.asmLength, 9);
  EXPECT_EQ(foo.asmText, "PUSH AX\r\n");
  EXPECT_TRUE(dump::countMatchesEntries(database));
  EXPECT_TRUE(dump::findIrregularities(database).empty());
}

TEST(DumpReader, ReadsWellFormedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    int16_t count;
    // The three vectors below run in parallel, with one element per expected entry, and are
    // indexed together in the loop. All of them must have the same length.
    std::vector<std::string> names;
    std::vector<std::vector<int16_t>> paramTypes;
    std::vector<std::vector<int16_t>> needs;
  };
  const std::vector<Case> cases = {
      {"no sources", zeros(2), 0, {}, {}, {}},
      {"two entries", twoEntries(), 2, {"FOO", "BARX"}, {{0, 1}, {}}, {{}, {1, 0}}},
      {"stale elements behind the end markers",
       word(1) + entry("S", {0, -1, 1, -1}, {-1, 7, -1, 3}, ""),
       1,
       {"S"},
       {{0}},
       {{}}},
      {"end marker in the last element",
       word(1) + entry("F", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1}, {-1}, ""),
       1,
       {"F"},
       {std::vector<int16_t>(16, 1)},
       {{}}},
      {"name not found, empty text", word(1) + entry("", {-1}, {-1}, ""), 1, {""}, {{}}, {{}}},
      {"count differs from the entries",
       word(5) + entry("A", {-1}, {-1}, "X\r\n"),
       5,
       {"A"},
       {{}},
       {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const dump::Database database = read(c.bytes);
    // The streamed part is evaluated only when the expectation fails, that is when damage is
    // present, so the dereference never touches an empty value.
    EXPECT_FALSE(database.damage) << dump::describeDamage(*database.damage);
    EXPECT_EQ(database.commandCount, c.count);
    // Must be an ASSERT: the loop below indexes database.entries by the expected count and would
    // run past its end if entries were missing.
    ASSERT_EQ(database.entries.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(database.entries[i].name, c.names[i]);
      EXPECT_EQ(database.entries[i].paramTypes, c.paramTypes[i]);
      EXPECT_EQ(database.entries[i].needs, c.needs[i]);
    }
  }
}

// Where each item of twoEntries() lies: a cut inside [start, end) damages
// that item, except a cut right at an entry's start, which is a boundary.
struct Item {
  // Counted from 1, as in the reader's messages.
  size_t entryNumber;
  DamageKind kind;
  size_t start;
  size_t end;
};
// The ranges join without a gap from 2 to 172, so every cut length from 2 to 171 falls into
// exactly one item. The record ranges are 72 bytes long because the text length word belongs to
// the record. The rows for entry 1 also serve for cuts of the worked example, whose entry lies at
// the same offsets.
const std::vector<Item> itemsOfTwoEntries = {
    {1, DamageKind::cutInNameLength, 2, 4},   {1, DamageKind::cutInName, 4, 7},
    {1, DamageKind::cutInRecord, 7, 79},      {1, DamageKind::cutInText, 79, 88},
    {2, DamageKind::cutInNameLength, 88, 90}, {2, DamageKind::cutInName, 90, 94},
    {2, DamageKind::cutInRecord, 94, 166},    {2, DamageKind::cutInText, 166, 172},
};

TEST(DumpReader, FileCutAtEveryShorterLengthIsDamagedOrEndsAtAnEntry) {
  const std::string whole = twoEntries();
  ASSERT_EQ(whole.size(), 172u);
  // Runs up to 171, one byte short of the whole file. A cut at 100, for example, lies in BARX's
  // record (94 to 166): one entry is read, and the damage is at offset 94 with 72 bytes expected
  // and 6 available.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const dump::Database database = read(whole.substr(0, length));
    if (length < 2) {
      ASSERT_TRUE(database.damage);
      EXPECT_EQ(database.damage->kind, DamageKind::shorterThanHead);
      // Without two whole bytes there is no count at all, which is different from a count of 0.
      EXPECT_FALSE(database.commandCount);
      continue;
    }
    for (const Item& item : itemsOfTwoEntries) {
      if (length < item.start || length >= item.end) continue;
      // True for lengths 2 and 88. There the bytes end cleanly after the head or after FOO, so the
      // reader reports no damage even though the count still says 2; that mismatch is left to
      // findIrregularities.
      const bool entryBoundary = length == item.start && item.kind == DamageKind::cutInNameLength;
      // Entries that lie wholly before the cut are kept, and the one that is cut is not added in
      // part.
      EXPECT_EQ(database.entries.size(), item.entryNumber - 1);
      if (entryBoundary) {
        EXPECT_FALSE(database.damage);
        continue;
      }
      ASSERT_TRUE(database.damage);
      EXPECT_EQ(database.damage->kind, item.kind);
      EXPECT_EQ(database.damage->entryNumber, item.entryNumber);
      // The offset names the start of the cut item, not the place where the file ends. At length 5
      // this is 4, with 3 bytes expected for the name and 1 available.
      EXPECT_EQ(database.damage->offset, item.start);
      EXPECT_EQ(database.damage->expected, item.end - item.start);
      EXPECT_EQ(database.damage->available, length - item.start);
    }
  }
}

// One damaged file with the damage expected for it. The rows are used twice: against the reader
// directly and against the program's --check output.
struct Edit {
  const char* what;
  std::string bytes;
  DamageKind kind;
  // Counted from 1; 0 stands for damage in the head, before any entry.
  size_t entryNumber;
  size_t offset;
  // Searched for as a part of the full message, so a row may give just the fragment that matters
  // to it.
  const char* message;
};

std::vector<Edit> damagingEdits() {
  // Each row breaks one thing at a known offset. Byte 3 is the high byte of FOO's name length, so
  // 0x80 there turns 3 into 0x8003. Bytes 13 and 14 are the third parameter element, 9 + 2 * 2,
  // which holds the end marker. In BARX, 94 + 36 + 4 = 134 is the low byte of the needs list's end
  // marker; writing 1 there leaves 0xFF01, which is no longer -1. Half a marker must not count as
  // one.
  const std::string two = twoEntries();
  return {
      {"name length with its top bit", withByte(workedExample, 3, '\x80'),
       DamageKind::nameLengthTopBit, 1, 2,
       "entry 1, offset 2: name length 0x8003 has its top bit set"},
      {"second name length with its top bit", withByte(two, 89, '\x80'),
       DamageKind::nameLengthTopBit, 2, 88,
       "entry 2, offset 88: name length 0x8004 has its top bit set"},
      {"text length with its top bit", withByte(workedExample, 78, '\x80'),
       DamageKind::asmLengthTopBit, 1, 77,
       "entry 1, offset 77: assembly text length 0x8009 has its top bit set"},
      {"text length 0x8000", withByte(withByte(workedExample, 77, 0), 78, '\x80'),
       DamageKind::asmLengthTopBit, 1, 77, "0x8000 has its top bit set"},
      {"parameter list without end marker", withByte(withByte(workedExample, 13, 0), 14, 0),
       DamageKind::paramTypesUnended, 1, 9,
       "entry 1, offset 9: parameter type list has no end marker (-1) among its 17 elements"},
      {"needs list without end marker", withByte(withByte(workedExample, 43, 0), 44, 0),
       DamageKind::needsUnended, 1, 43,
       "entry 1, offset 43: needs list has no end marker (-1) among its 17 elements"},
      {"second needs list without end marker", withByte(two, 94 + 36 + 4, '\x01'),
       DamageKind::needsUnended, 2, 130, "entry 2, offset 130: needs list"},
      {"half an end marker", withByte(workedExample, 14, '\x7F'), DamageKind::paramTypesUnended, 1,
       9, "no end marker"},
      {"name longer than the file", withByte(workedExample, 2, '\x7F'), DamageKind::cutInName, 1, 4,
       "entry 1, offset 4: cut off inside its name (127 bytes needed, 84 left)"},
      {"text longer than the file", withByte(workedExample, 77, '\x0A'), DamageKind::cutInText, 1,
       79, "entry 1, offset 79: cut off inside its assembly text (10 bytes needed, 9 left)"},
      {"one byte after the last entry", workedExample + "\x01", DamageKind::cutInNameLength, 2, 88,
       "entry 2, offset 88: cut off inside its name length (2 bytes needed, 1 left)"},
      {"one byte only", "\x01", DamageKind::shorterThanHead, 0, 0,
       "head, offset 0: the file is 1 byte long, shorter than its 2-byte head"},
  };
}

TEST(DumpReader, EditsThatBreakTheStructureAreNamed) {
  for (const Edit& edit : damagingEdits()) {
    SCOPED_TRACE(edit.what);
    const dump::Database database = read(edit.bytes);
    ASSERT_TRUE(database.damage);
    EXPECT_EQ(database.damage->kind, edit.kind);
    EXPECT_EQ(database.damage->entryNumber, edit.entryNumber);
    EXPECT_EQ(database.damage->offset, edit.offset);
    EXPECT_NE(dump::describeDamage(*database.damage).find(edit.message), std::string::npos)
        << dump::describeDamage(*database.damage);
    // The head case is split off because entryNumber is unsigned: 0 - 1 would wrap to a huge
    // number instead of giving no entries.
    EXPECT_EQ(database.entries.size(), edit.entryNumber == 0 ? 0 : edit.entryNumber - 1);
  }
}

TEST(DumpReader, IrregularContentIsFoundButReadable) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> found;
  };
  std::string nonzeroWord = twoEntries();
  // Offset 94 is the low byte of BARX's zero word, right behind its name, so the word becomes 5.
  nonzeroWord[94] = 5;
  // The reader goes on to the end of the file whatever the count says, so a count of 0 or -2 still
  // yields the entry. In the last row the needs list starts at 41, after a one-letter name, which
  // puts elements 2 and 3 at 45 and 47. Number 0 passes, as the allowed range is 0 up to the
  // count.
  const std::vector<Case> cases = {
      {"count above the entries",
       word(3) + twoEntries().substr(2),
       {"head, offset 0: the count at the head is 3 but the file holds 2 entries"}},
      {"count below the entries",
       word(0) + workedExample.substr(2),
       {"head, offset 0: the count at the head is 0 but the file holds 1 entry"}},
      {"negative count",
       word(-2) + workedExample.substr(2),
       {"head, offset 0: the count at the head is -2 but the file holds 1 entry"}},
      {"nonzero zero word", nonzeroWord, {"entry 2, offset 94: zero word is 5"}},
      {"needed numbers out of range",
       word(1) + entry("A", {-1}, {0, 1, 2, -5, -1}, ""),
       {"entry 1, offset 45: needed command number 2 is outside 0..1",
        "entry 1, offset 47: needed command number -5 is outside 0..1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const dump::Database database = read(c.bytes);
    // Irregular content is kept apart from damage: the structure can still be followed, so every
    // entry is read.
    EXPECT_FALSE(database.damage);
    std::vector<std::string> found;
    for (const auto& irregularity : dump::findIrregularities(database)) {
      found.push_back(dump::describeIrregularity(irregularity));
    }
    // Comparing the whole vector also fixes the order of the findings and rules out extra ones.
    EXPECT_EQ(found, c.found);
  }
}

TEST(DumpReader, CommandNumbersNameEntriesOnlyWhenTheCountMatches) {
  const dump::Database matched = read(twoEntries());
  // Command numbers start at 1 while the vector starts at 0. The comparison is by address, so the
  // result must point into the database itself and is valid only as long as that database lives.
  EXPECT_EQ(dump::entryOfCommand(matched, 1), &matched.entries[0]);
  EXPECT_EQ(dump::entryOfCommand(matched, 2), &matched.entries[1]);
  for (const int16_t outside : {0, 3, -1})
    EXPECT_EQ(dump::entryOfCommand(matched, outside), nullptr);
  // With a count of 3 for two entries even number 1 finds nothing, since the numbers can no longer
  // be tied to the entries.
  const dump::Database unmatched = read(word(3) + twoEntries().substr(2));
  EXPECT_EQ(dump::entryOfCommand(unmatched, 1), nullptr);
}

// Random files and random edits of good ones: the reader never crashes, and
// whatever it reads fits inside the file; the JSON of it is always valid.
TEST(DumpReader, SurvivesRandomBytes) {
  // The seed is fixed and the standard defines this generator's sequence, so a failing round fails
  // again on the next run.
  std::mt19937 random(20240611);
  const std::string good = twoEntries();
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    // Pure noise rarely gets past the first lengths, so every other round starts from a good file,
    // cut at a random length and changed in up to three bytes, to reach the deeper parts of the
    // reader.
    if (round % 2 == 0) {
      bytes.resize(random() % 300);
      for (char& c : bytes) c = static_cast<char>(random());
    } else {
      // The + 1 lets the whole file through uncut as well.
      bytes = good.substr(0, random() % (good.size() + 1));
      for (unsigned k = random() % 4; k > 0 && !bytes.empty(); --k) {
        bytes[random() % bytes.size()] = static_cast<char>(random());
      }
    }
    const dump::Database database = read(bytes);
    // Follows the first byte not yet accounted for: 2 once the head is read, then the end of each
    // entry in turn.
    size_t end = database.commandCount ? 2 : 0;
    for (const dump::DatabaseEntry& entry : database.entries) {
      // Entries must follow each other without gap or overlap.
      ASSERT_EQ(entry.offset, end);
      ASSERT_EQ(entry.asmText.size(), entry.asmLength);
      // A list has 17 elements and one of them must be the end marker, so at most 16 values
      // remain.
      ASSERT_LE(entry.paramTypes.size(), 16u);
      ASSERT_LE(entry.needs.size(), 16u);
      // For the worked example this is 7 + 72 + 9 = 88.
      end = entry.recordOffset() + dump::recordSize + entry.asmLength;
    }
    ASSERT_LE(end, bytes.size());
    if (database.damage) {
      // The damage lies behind the last whole entry. Its offset may equal the file size: a cut
      // right after a name length, at 4, leaves the name at offset 4 with 0 bytes available.
      ASSERT_GE(database.damage->offset, end);
      ASSERT_LE(database.damage->offset, bytes.size());
      dump::describeDamage(*database.damage);
    } else {
      // No damage means that every byte belongs to the head or to an entry.
      ASSERT_EQ(end, bytes.size());
    }
    // The findings and the text report are produced only to exercise their code on odd input; just
    // the JSON is checked further.
    dump::findIrregularities(database);
    std::ostringstream text;
    dump::writeTextReport(text, database, {});
    std::ostringstream json;
    dump::writeJsonReport(json, database, {});
    ASSERT_TRUE(parseJson(json.str())) << json.str();
  }
}

// ---------------------------------------------------------------------------
// The program

struct Outcome {
  // The exit status, or 128 plus the signal number if a signal ended the program.
  int status = -1;
  std::string out;
  std::string err;
};

std::string fileContent(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string here, so no error is raised by this
  // helper.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a new folder of its own, so tests cannot see each other's files. A test writes
// its input with write, starts the program with run or check and looks at the Outcome.
class DumpProgram : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, which is why it gets a writable string; the folder's
    // real name is in pattern only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "cmddump-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the program can be started on the file. An existing file of that name is replaced.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return (dir_ / name).string();
  }

  // Runs cmddump in the temporary folder.
  Outcome run(const std::vector<std::string>& arguments) {
    // Output goes to files rather than pipes, so the program cannot block on a full pipe while the
    // parent just waits for it.
    const std::filesystem::path outPath = dir_ / ".out";
    const std::filesystem::path errPath = dir_ / ".err";
    const pid_t child = ::fork();
    if (child == 0) {
      // By convention argv[0] is the program itself. The pointers refer to the caller's strings,
      // which stay alive in the child until execv replaces it; execv wants the list ended by a
      // null pointer.
      std::vector<char*> argv{const_cast<char*>(CMDDUMP_BINARY)};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      // O_TRUNC empties what an earlier run in the same test left behind, so each Outcome holds
      // the output of one run.
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Statuses 126 and 127 set a failed setup and a failed execv apart from the program's own 0,
      // 1 and 2. _exit is used so that the child does not run exit handlers or flush buffers
      // copied from the test process. Changing the folder lets tests pass plain names such as
      // "db.dat" and makes the default COMMAND.DAT resolve there.
      if (out < 0 || err < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execv(CMDDUMP_BINARY, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Outcome result;
    // A crash by signal 11 becomes 139, so it cannot pass for one of the statuses the tests
    // expect.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after waitpid, when the program has ended and its output is complete.
    result.out = fileContent(outPath);
    result.err = fileContent(errPath);
    return result;
  }

  // Reuses the name db.dat, so each call replaces the file of the call before.
  Outcome check(const std::string& bytes) { return run({"--check", write("db.dat", bytes)}); }

  std::filesystem::path dir_;
};

// The first newline must also be the last character: "a\n" passes, while "a\nb\n" and "a" do not.
bool oneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(DumpProgram, ShowsCommandDatOfTheCurrentFolder) {
  write("COMMAND.DAT", workedExample);
  // Without a file argument the program reads COMMAND.DAT in its current folder.
  const Outcome shown = run({});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out,
            "Count at the head: 1\n"
            "Entries: 1 entry in 88 bytes\n"
            "\n"
            "Entry 1 at offset 2: \"FOO\"\n"
            "  Parameters: INTEGER, other\n"
            "  Needs: none\n"
            "  Assembly text: 9 bytes\n"
            "    PUSH AX\n");

  // Only the text lines go away; the line with the length stays.
  const Outcome withoutText = run({"--no-asm"});
  EXPECT_EQ(withoutText.status, 0);
  EXPECT_TRUE(contains(withoutText.out, "  Assembly text: 9 bytes\n"));
  EXPECT_FALSE(contains(withoutText.out, "PUSH"));
}

TEST_F(DumpProgram, ShowsNeedsByNameWhenTheEntriesMatchTheCount) {
  struct Case {
    int count;
    const char* needsLine;
  };
  // The same two entries under a matching and a differing count. With 3 at the head the names are
  // dropped and only the numbers remain, while 0 is still marked as an unknown name. The status is
  // 0 in both cases.
  for (const Case& c : {Case{2, "  Needs: 1 \"FOO\", 0 (unknown name)\n"},
                        Case{3, "  Needs: 1, 0 (unknown name)\n"}}) {
    const Outcome shown = run({write("db.dat", word(c.count) + twoEntries().substr(2))});
    EXPECT_EQ(shown.status, 0);
    EXPECT_TRUE(contains(shown.out, c.needsLine)) << shown.out;
  }
  const Outcome outside = run({write("db.dat", word(1) + entry("A", {-1}, {4, -1}, ""))});
  EXPECT_TRUE(contains(outside.out, "  Needs: 4 (no such command)\n")) << outside.out;
}

TEST_F(DumpProgram, ShowsTextLinesAndAnUnendedLastLine) {
  // The text "POP\r\n\r" splits at CR LF into POP and a rest of one CR, which is shown as a glyph
  // because it ends no line.
  const Outcome shown = run({write("db.dat", twoEntries())});
  EXPECT_TRUE(contains(shown.out, "  Assembly text: 6 bytes\n    POP\n    " + glyphs("\r") +
                                      "\n  (no CR LF after the last line)\n"))
      << shown.out;
}

TEST_F(DumpProgram, NamesAndTextsNeverReachTheTerminalAsControlBytes) {
  // Holds the bytes 0 to 0x1F, DEL, 0x9B, which some terminals take as the start of a control
  // sequence, and 0xFF. The assembly text adds sequences for the window title and the colour.
  std::string name;
  for (int byte = 0; byte < 0x20; ++byte) name += static_cast<char>(byte);
  name += "\x7F\x9B[2J\xFF";
  const std::string text = "\x1B]0;title\x07\r\n\x1B[31m\r\n";
  const std::string bytes = word(2) + entry(name, {-1}, {2, -1}, "") + entry("X", {-1}, {-1}, text);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--json"}}) {
    const Outcome shown = run([&] {
      auto arguments = options;
      arguments.push_back(write("db.dat", bytes));
      return arguments;
    }());
    EXPECT_EQ(shown.status, 0);
    // The loop below lets bytes from 0x80 up pass, so this check is what catches a raw 0x9B or
    // 0xFF in the output.
    EXPECT_TRUE(validUtf8(shown.out));
    for (const char c : shown.out) {
      // Where char is signed, bytes of multi-byte characters are negative and would fail the
      // comparison without the cast.
      ASSERT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
          << "control byte " << int(c);
    }
    EXPECT_TRUE(contains(shown.out, glyphs(name))) << shown.out;
  }
}

TEST_F(DumpProgram, JsonHoldsTheSameContent) {
  const Outcome shown = run({"--json", write("db.dat", workedExample)});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.err, "");
  const std::optional<Json> document = parseJson(shown.out);
  ASSERT_TRUE(document) << shown.out;
  const Json& json = *document;
  EXPECT_EQ(json["fileSize"].number, 88);
  EXPECT_EQ(json["commandCount"].number, 1);
  EXPECT_EQ(json["entryCount"].number, 1);
  EXPECT_TRUE(json["countMatchesEntries"].boolean);
  EXPECT_EQ(json["damage"].type, Json::Type::null);
  ASSERT_EQ(json["entries"].items.size(), 1u);
  const Json& foo = json["entries"][0];
  EXPECT_EQ(foo["number"].number, 1);
  EXPECT_EQ(foo["offset"].number, 2);
  EXPECT_EQ(foo["name"].text, "FOO");
  // The name field holds display characters; the Base64 field holds the bytes as stored in the
  // file.
  EXPECT_EQ(decodeBase64(foo["nameBase64"].text), "FOO");
  EXPECT_EQ(foo["zeroWord"].number, 0);
  ASSERT_EQ(foo["paramTypes"].items.size(), 2u);
  EXPECT_EQ(foo["paramTypes"][0].text, "INTEGER");
  EXPECT_EQ(foo["paramTypes"][1].text, "other");
  EXPECT_EQ(foo["paramTypeCodes"][1].number, 1);
  EXPECT_EQ(foo["needs"].type, Json::Type::array);
  EXPECT_TRUE(foo["needs"].items.empty());
  EXPECT_EQ(foo["asmLength"].number, 9);
  EXPECT_EQ(foo["asmText"].text, "PUSH AX\r\n");
  EXPECT_EQ(decodeBase64(foo["asmTextBase64"].text), "PUSH AX\r\n");

  const Outcome withoutText = run({"--json", "--no-asm", write("db.dat", workedExample)});
  const std::optional<Json> shorter = parseJson(withoutText.out);
  ASSERT_TRUE(shorter);
  // The keys are absent rather than empty, so a reader of the JSON can tell a left-out text from
  // an empty one.
  EXPECT_FALSE((*shorter)["entries"][0].has("asmText"));
  EXPECT_FALSE((*shorter)["entries"][0].has("asmTextBase64"));
  EXPECT_EQ((*shorter)["entries"][0]["asmLength"].number, 9);
}

TEST_F(DumpProgram, JsonKeepsEveryNameByteInBase64) {
  // The names have 0, 1, 2, 3, 10 and 5 bytes and so cover each kind of Base64 padding. Those with
  // a zero byte need an explicit length, as the string would otherwise end there.
  const std::vector<std::string> names = {"",
                                          "\"",
                                          std::string("\\\x00", 2),
                                          std::string("\x00\xFF\x80", 3),
                                          "a\"b\\c\r\n\t\x1B\x7F",
                                          "ABCDE"};
  std::string bytes = word(static_cast<int>(names.size()));
  for (const std::string& name : names) bytes += entry(name, {-1}, {1, -1}, "T\r\n\"\r");
  const Outcome shown = run({"--json", write("db.dat", bytes)});
  EXPECT_EQ(shown.status, 0);
  const std::optional<Json> document = parseJson(shown.out);
  ASSERT_TRUE(document) << shown.out;
  ASSERT_EQ((*document)["entries"].items.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const Json& shownEntry = (*document)["entries"][i];
    EXPECT_EQ(shownEntry["name"].text, glyphs(names[i]));
    EXPECT_EQ(decodeBase64(shownEntry["nameBase64"].text), names[i]);
    // Every entry needs command 1, which is the first entry, the one with the empty name.
    EXPECT_EQ(shownEntry["needs"][0]["name"].text, "");
    // CR LF pairs stay line ends in the JSON text, while the lone CR at the end becomes its glyph.
    // Base64 below gives back the plain CR.
    EXPECT_EQ(shownEntry["asmText"].text, "T\r\n\"" + glyphs("\r"));
    EXPECT_EQ(decodeBase64(shownEntry["asmTextBase64"].text), "T\r\n\"\r");
  }
}

TEST_F(DumpProgram, CheckPassesOnSoundFiles) {
  // zeros(2) is a database without entries: a count of 0 matches it, so there is nothing to warn
  // about.
  for (const std::string& bytes : {workedExample, zeros(2), twoEntries()}) {
    const Outcome checked = check(bytes);
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.out, "");
  }
}

TEST_F(DumpProgram, CheckWarnsWhenTheCountDiffersFromTheEntries) {
  // The second file is a head alone, whose count of 1 has no entry behind it. Both files can be
  // read to the end, so this is a warning and the status stays 0.
  for (const std::string& bytes : {word(3) + twoEntries().substr(2), workedExample.substr(0, 2)}) {
    const Outcome checked = check(bytes);
    EXPECT_EQ(checked.status, 0);
    EXPECT_TRUE(oneLine(checked.err)) << checked.err;
    EXPECT_TRUE(contains(checked.err, "warning: head, offset 0: the count at the head is"))
        << checked.err;
  }
}

TEST_F(DumpProgram, CheckFailsOnEveryCutOfTheWorkedExample) {
  for (size_t length = 0; length < workedExample.size(); ++length) {
    if (length == 2) continue;  // the head alone: a count without entries, a warning
    SCOPED_TRACE("cut at " + std::to_string(length));
    const Outcome checked = check(workedExample.substr(0, length));
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(oneLine(checked.err)) << checked.err;
    size_t offset = 0;
    // Finds the item that holds the cut. For length 50 this is the record, 7 to 79, so the message
    // must name offset 7.
    for (const Item& item : itemsOfTwoEntries) {
      if (item.entryNumber == 1 && length >= item.start && length < item.end) offset = item.start;
    }
    const std::string place =
        length < 2 ? "head, offset 0: " : "entry 1, offset " + std::to_string(offset) + ": ";
    EXPECT_TRUE(contains(checked.err, "db.dat: " + place)) << checked.err;
  }
}

TEST_F(DumpProgram, CheckFailsOnEditsThatBreakTheStructure) {
  for (const Edit& edit : damagingEdits()) {
    SCOPED_TRACE(edit.what);
    const Outcome checked = check(edit.bytes);
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(oneLine(checked.err)) << checked.err;
    EXPECT_TRUE(contains(checked.err, edit.message)) << checked.err;
  }
}

TEST_F(DumpProgram, ShowsWhatCanBeReadOfADamagedFile) {
  // FOO ends at 88 and is whole; BARX's record starts at 94 and has 6 of its 72 bytes.
  const std::string cut = twoEntries().substr(0, 100);
  const Outcome shown = run({write("db.dat", cut)});
  EXPECT_EQ(shown.status, 1);
  EXPECT_TRUE(contains(shown.out, "Entry 1 at offset 2: \"FOO\"\n"));
  EXPECT_FALSE(contains(shown.out, "Entry 2"));
  EXPECT_TRUE(oneLine(shown.err));
  EXPECT_TRUE(contains(shown.err, "entry 2, offset 94: cut off inside its record")) << shown.err;

  const Outcome json = run({"--json", write("db.dat", cut)});
  // Damage sets the status to 1 but does not cut the output short: the JSON is still a complete
  // document, with the damage both inside it and on standard error.
  EXPECT_EQ(json.status, 1);
  const std::optional<Json> document = parseJson(json.out);
  ASSERT_TRUE(document) << json.out;
  EXPECT_EQ((*document)["entries"].items.size(), 1u);
  EXPECT_EQ((*document)["damage"]["entry"].number, 2);
  EXPECT_EQ((*document)["damage"]["offset"].number, 94);
  EXPECT_TRUE(contains(json.err, "entry 2, offset 94"));
}

TEST_F(DumpProgram, FailsOnAFileItCannotRead) {
  // A folder gets past opening and fails at the first read, hence the different message in the
  // last case.
  std::filesystem::create_directory(dir_ / "folder");
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  for (const Case& c : {Case{{}, "cmddump: COMMAND.DAT: cannot open: "},
                        Case{{"--check", "missing.dat"}, "cmddump: missing.dat: cannot open: "},
                        Case{{"--json", "folder"}, "cmddump: folder: cannot read: "}}) {
    const Outcome failed = run(c.arguments);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(oneLine(failed.err));
    // rfind with position 0 can match only at the start, so this tests for a prefix. The text
    // behind it, the reason for the failure, is left open.
    EXPECT_EQ(failed.err.rfind(c.message, 0), 0u) << failed.err;
  }
}

TEST_F(DumpProgram, ShowsHelpAndVersion) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: cmddump", 0), 0u);
  EXPECT_TRUE(contains(help.out, "COMMAND.DAT"));
  EXPECT_TRUE(contains(help.out, "Exit status:"));
  EXPECT_EQ(help.err, "");

  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The two literals are joined at compile time. Only the first line is compared, so more may
  // follow it.
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "cmddump (cmdbuild) " CMDBUILD_VERSION);
  EXPECT_EQ(version.err, "");
}

// The explorer modes through the program: what goes to which stream, and
// the statuses.
TEST_F(DumpProgram, ExplorerModesAnswerOnTheirStreamsWithTheirStatuses) {
  // MAIN needs A and B, B needs A, A and C need each other.
  const std::string needs = word(4) + entry("MAIN", {-1}, {2, 3, -1}, "") +
                            entry("A", {-1}, {4, -1}, "") + entry("B", {-1}, {2, -1}, "") +
                            entry("C", {-1}, {2, -1}, "");
  // The commands are numbered by their place: MAIN 1, A 2, B 3, C 4.
  write("db.dat", needs);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  // The transitive answer goes depth first: A, then C, which A needs, then B; C's need of A adds
  // nothing new. The note about the cycle goes to standard error, so standard output holds names
  // alone.
  const std::vector<Case> cases = {
      {{"--needs", "MAIN", "db.dat"}, 0, "A\nB\n", ""},
      {{"--needs=MAIN", "--transitive", "db.dat"},
       0,
       "A\nC\nB\n",
       "cmddump: note: these commands need each other round a cycle: A, C\n"},
      {{"--needed-by", "B", "db.dat"}, 0, "MAIN\n", ""},
      {{"--needed-by", "#9", "db.dat"},
       1,
       "",
       "cmddump: db.dat: no command '#9' in the database\n"},
      {{"--transitive", "db.dat"}, 2, "", ""},
      {{"--graph", "--needs", "A", "db.dat"}, 2, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    // For wrong usage only the status is checked; the out and err of those rows are not compared.
    if (c.status == 2) continue;
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
  }

  const Outcome graph = run({"--graph", "db.dat"});
  EXPECT_EQ(graph.status, 0);
  EXPECT_EQ(graph.out.rfind("digraph needs {\n", 0), 0u);
  // Nodes are named by entry number, so MAIN's needs of A and B appear as e1 to e2 and e1 to e3.
  EXPECT_TRUE(contains(graph.out, "  e1 -> e2;\n  e1 -> e3;\n")) << graph.out;
}

TEST_F(DumpProgram, SourceGoesToStandardOutputAndItsProblemsToStandardError) {
  // Parameter type 1, shown as "other" in the reports, is written as WORD in source.
  const Outcome sound = run({"--source", write("db.dat", workedExample)});
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.err, "");
  EXPECT_EQ(sound.out,
            "COMMAND,FOO,\r\nPARAMS,INTEGER,WORD,NULL\r\nNEEDS,NULL\r\nBEGIN_ASM\r\nPUSH AX\r\n"
            "END_ASM\r\n");

  // An entry that cannot be expressed is reported and skipped. B is still written, but the status
  // is 1 because the source is not complete.
  const std::string twoNames = word(2) + entry("A;", {-1}, {-1}, "") + entry("B", {-1}, {-1}, "");
  const Outcome unexpressed = run({"--source", write("db.dat", twoNames)});
  EXPECT_EQ(unexpressed.status, 1);
  EXPECT_EQ(unexpressed.err, "cmddump: " + (dir_ / "db.dat").string() +
                                 ": entry 1 \"A;\" cannot be written as source: a ; in its name\n");
  EXPECT_TRUE(contains(unexpressed.out, "COMMAND,B,\r\n"));

  // With a count that differs from the entries nothing at all goes to standard output, unlike the
  // reports, which still show such a file.
  const Outcome mismatched = run({"--source", write("db.dat", word(2) + workedExample.substr(2))});
  EXPECT_EQ(mismatched.status, 1);
  EXPECT_EQ(mismatched.out, "");
  EXPECT_TRUE(contains(mismatched.err, "no source is written")) << mismatched.err;
}

}  // namespace
