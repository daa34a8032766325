/*
 * Builds command libraries as text from a preset and a seed. The constructor fixes the plan: it
 * draws the command names, deals them out to the sources in consecutive runs and names the files;
 * source() then writes one planned source on request. Both make their own Random and pass it by
 * reference through the helpers, so adding, dropping or moving a draw changes what follows it. For
 * an assembly block the sizes come first: asmTextBytes picks the total, planLines cuts it into
 * line lengths, and assemblyText finds code to fit each length. source() changes no member, so
 * sources can be written in any order.
 */
#include "bench/library_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <span>

namespace bench {

namespace {

// splitmix64: small, fast, and the same sequence on every platform (the
// standard distributions are not, so none of them is used).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  // Steps the state by a fixed odd constant and returns a mixed copy of it; the state itself is
  // never mixed, so the sequence follows from the seed alone.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number from lo to hi, both included.
  int between(int lo, int hi) {
    // Needs lo <= hi: with hi one below lo the remainder would be taken by zero. When lo equals hi
    // the answer is fixed, but a draw is still used up.
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // The top 53 bits, as many as a double holds exactly, scaled to 0 <= x < 1. As 1 is never
  // reached, chance(0.0) is always false and chance(1.0) always true.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double probability) { return unit() < probability; }
  template <typename T>
  const T& pick(std::span<const T> items) {
    // The list must not be empty, since between() cannot choose from no values; instruction()
    // tests its list of callable names for that reason.
    return items[static_cast<size_t>(between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

using Words = std::span<const std::string_view>;

// 20 verbs, 20 nouns and 11 suffixes give 4,400 combinations, enough for the 4,096 names of
// maxCommandNames. Shorter lists could leave a preset with fewer commands than it asks for,
// because the constructor takes what there is.
constexpr std::string_view verbs[] = {"SET",  "GET",  "DRAW",  "FILL", "CLEAR", "READ", "WRITE",
                                      "COPY", "MOVE", "SCAN",  "PUT",  "LOAD",  "SAVE", "SORT",
                                      "FIND", "PACK", "SHIFT", "MIX",  "PLAY",  "WAIT"};
constexpr std::string_view nouns[] = {
    "PIXEL", "LINE",  "BOX", "CIRCLE", "TEXT",   "BYTE",   "WORD",    "KEY",    "PORT", "TIMER",
    "NOTE",  "VOICE", "BUF", "STR",    "CURSOR", "WINDOW", "PALETTE", "SPRITE", "FILE", "BLOCK"};
// The empty entry lets a verb and noun stand as a name without a suffix.
constexpr std::string_view nameSuffixes[] = {"",   "2",    "3",  "X", "XY", "16",
                                             "32", "FAST", "EX", "B", "W"};
// Words the grammar gives a meaning to; no generated name may be one.
constexpr std::string_view reservedWords[] = {"COMMAND", "PARAMS", "NEEDS",  "BEGIN_ASM",
                                              "END_ASM", "NULL",   "INTEGER"};

struct Theme {
  std::string_view prefix;  // at most 4 letters, so that the base name fits 8.3
  std::string_view title;
};
constexpr Theme themes[] = {
    {"GFX", "graphics primitives"},
    {"SND", "sound and tone output"},
    {"STR", "string handling"},
    {"MATH", "integer arithmetic"},
    {"KEY", "keyboard input"},
    {"DISK", "disk and file access"},
    {"TIME", "timer and clock"},
    {"MEM", "memory blocks"},
    {"VID", "video modes and text screen"},
    {"PORT", "serial and parallel ports"},
    {"FONT", "character sets"},
    {"MENU", "menus and prompts"},
    {"WIN", "text windows"},
    {"SORT", "sorting and searching"},
    {"BITS", "bit fields"},
    {"CONV", "number conversion"},
};

// Repeated entries act as weights, since pick() gives each position the same odds: INTEGER comes
// up 3 times in 8. The three MOVs in twoOperand work the same way.
constexpr std::string_view typeWords[] = {"INTEGER", "INTEGER", "INTEGER", "WORD",
                                          "BYTE",    "STRING",  "LONG",    "POINTER"};
// Values for the third field of a definition line, behind the keyword and the name.
constexpr std::string_view ignoredFields[] = {"x", "near", "far", "0", "1", "v2", "lib"};

constexpr std::string_view commentPhrases[] = {
    "save the count",
    "next row",
    "AX = colour",
    "clear the carry",
    "restore the caller's registers",
    "result in AX",
    "loop until done",
    "offset into the segment",
    "keep the old value",
    "point at the buffer",
    "one more, then stop",
    "wrap at the right edge",
    "high byte first",
    "the command returns here",
    "skip if zero",
    "scale by 2",
    "bios-style service call",
    "x in CX, y in DX",
    "length of the string",
    "flags: bit 0 = busy",
    "table lookup",
    "fast path; no checks",
};
constexpr std::string_view descriptionVerbs[] = {"sets",   "returns", "draws",  "fills",
                                                 "clears", "reads",   "writes", "copies",
                                                 "moves",  "scans",   "packs",  "waits for"};
constexpr std::string_view descriptionThings[] = {
    "one pixel at x,y",  "a line between two points", "the current window",
    "the key buffer",    "a block of memory",         "the tone generator",
    "a string in place", "the cursor position",       "the palette entry",
    "the timer tick",    "a sprite at its position",  "the port's status byte"};

// The order counts: LEA draws from the first six entries, which leaves out BP and SP.
constexpr std::string_view registers16[] = {"AX", "BX", "CX", "DX", "SI", "DI", "BP", "SP"};
constexpr std::string_view addressRegisters[] = {"BX", "SI", "DI"};
constexpr std::string_view registers8[] = {"AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH"};
constexpr std::string_view twoOperand[] = {"MOV", "MOV", "MOV", "ADD",  "SUB", "CMP",
                                           "AND", "OR",  "XOR", "TEST", "ADC", "SBB"};
constexpr std::string_view oneOperand[] = {"INC", "DEC", "NEG", "NOT", "PUSH",
                                           "POP", "MUL", "DIV", "IMUL"};
constexpr std::string_view shifts[] = {"SHL", "SHR", "ROL", "ROR", "SAR", "RCL"};
constexpr std::string_view jumps[] = {"JMP", "JZ", "JNZ", "JC",   "JNC", "JE",
                                      "JNE", "JB", "JAE", "LOOP", "JCXZ"};
constexpr std::string_view labelWords[] = {"NEXT", "DONE", "AGAIN", "SKIP", "ROW",
                                           "COL",  "EXIT", "FOUND", "LESS", "EDGE"};
constexpr std::string_view shortForms[] = {"REP MOVSB", "REP STOSW", "REPNE SCASB",
                                           "REP MOVSW", "LODSB",     "STOSB"};
constexpr std::string_view textWords[] = {"READY",     "PRESS ANY KEY", "DISK ERROR", "OK",
                                          "NOT FOUND", "PAUSED",        "OVERFLOW"};

// Turns an array into the span that pick() takes; pick() could not deduce its element type from a
// plain array.
template <size_t N>
Words words(const std::string_view (&items)[N]) {
  return Words(items, N);
}

// Leading zeros can occur, so the result always has exactly `count` characters.
std::string digits(Random& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random.between(0, 9));
  return text;
}

std::string hexNumber(Random& random, int hexDigits) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int i = 0; i < hexDigits; ++i) text += hex[random.between(0, 15)];
  return text;
}

// An immediate that fits a byte or a word.
std::string immediate(Random& random, bool wide) {
  // Three forms with equal odds: one digit, a longer decimal, or hex of full width. The upper
  // bounds, 9999 or 0xFFFF for a word and 255 or 0xFF for a byte, keep the value within the
  // operand's width.
  switch (random.between(0, 2)) {
    case 0:
      return std::to_string(random.between(0, 9));
    case 1:
      return std::to_string(random.between(10, wide ? 9999 : 255));
    default:
      return hexNumber(random, wide ? 4 : 2);
  }
}

// The result is 4 bytes long, as in [BX], up to 17, as in ES:[BP+DI+0x12AB]. The default case
// covers two of the eight rolls, so [DI+...] is twice as likely as any other form.
std::string memoryOperand(Random& random) {
  std::string address;
  switch (random.between(0, 7)) {
    case 0:
      address = "[" + std::string(random.pick(words(addressRegisters))) + "]";
      break;
    case 1:
      address = random.chance(0.5) ? "[BX+SI]" : "[BP+DI]";
      break;
    case 2:
      address = "[BP+" + hexNumber(random, 2) + "]";
      break;
    case 3:
      address = "[BP-" + hexNumber(random, 2) + "]";
      break;
    case 4:
      address = "[BX+SI+" + hexNumber(random, 2) + "]";
      break;
    case 5:
      address = "[BP+DI+" + hexNumber(random, 4) + "]";
      break;
    default:
      address = "[DI+" + hexNumber(random, 4) + "]";
      break;
  }
  if (random.chance(0.2)) address.insert(0, "ES:");
  return address;
}

std::string sized(bool wide, const std::string& memory) {
  return (wide ? "WORD PTR " : "BYTE PTR ") + memory;
}

// Eight to ten bytes: a word of three to five letters, the underscore and four digits.
std::string label(Random& random) {
  return std::string(random.pick(words(labelWords))) + "_" + digits(random, 4);
}

std::string registerOf(Random& random, bool wide) {
  // Both register tables have eight entries, so the conditional yields an array that words() can
  // take. With unequal sizes it would decay to a pointer and not compile.
  return std::string(random.pick(words(wide ? registers16 : registers8)));
}

// Two operands of one width: register, memory or immediate.
std::string operandPair(Random& random) {
  // The width is drawn once and used for both sides, so a byte register is not paired with a word
  // register or a word immediate.
  const bool wide = random.chance(0.7);
  const std::string reg = registerOf(random, wide);
  switch (random.between(0, 5)) {
    case 0:
      return reg + "," + registerOf(random, wide);
    case 1:
      return reg + "," + immediate(random, wide);
    case 2:
      return reg + "," +
             (random.chance(0.5) ? sized(wide, memoryOperand(random)) : memoryOperand(random));
    case 3:
      return memoryOperand(random) + "," + reg;
    default:
      // Neither a memory address nor an immediate shows its width, so the size is always written
      // here. In the other forms the register shows it, and case 2 writes it only half the time.
      return sized(wide, memoryOperand(random)) + "," + immediate(random, wide);
  }
}

// One instruction as mnemonic and operands; `callable` are the names a
// CALL may name.
std::pair<std::string, std::string> instruction(Random& random,
                                                std::span<const std::string> callable) {
  // Thirteen equally likely rolls, four of which go to the two-operand group, the most frequent
  // kind.
  switch (random.between(0, 12)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return {std::string(random.pick(words(twoOperand))), operandPair(random)};
    case 4: {
      const bool wide = random.chance(0.7);
      const std::string operand =
          random.chance(0.7) ? registerOf(random, wide) : sized(wide, memoryOperand(random));
      return {std::string(random.pick(words(oneOperand))), operand};
    }
    case 5:
      return {std::string(random.pick(words(shifts))),
              registerOf(random, random.chance(0.6)) + (random.chance(0.5) ? ",1" : ",CL")};
    case 6:
      return {std::string(random.pick(words(jumps))), label(random)};
    case 7:
      // source() passes the command's own NEEDS list here, so a call to a command names one that
      // the definition has declared. Without any needs, the call goes to a label instead.
      if (!callable.empty()) return {"CALL", random.pick(callable)};
      return {"CALL", label(random)};
    case 8:
      return {"LEA", std::string(random.pick(Words(registers16, 6))) + "," + memoryOperand(random)};
    case 9:
      if (random.chance(0.5)) return {"INT", hexNumber(random, 2)};
      return {random.chance(0.5) ? "IN" : "OUT", random.chance(0.5) ? "AL,DX" : "DX,AL"};
    case 10: {
      const std::string text(random.pick(words(textWords)));
      return {"DB", random.chance(0.5) ? "\"" + text + "\",0" : "13,10,\"" + text + "\",0"};
    }
    case 11: {
      const std::string_view form = random.pick(words(shortForms));
      // Splits "REP MOVSB" into mnemonic and operand, so that padding can go between the two
      // words. A single word such as LODSB comes back with empty operands, which the callers treat
      // separately.
      const size_t space = form.find(' ');
      if (space == std::string_view::npos) return {std::string(form), ""};
      return {std::string(form.substr(0, space)), std::string(form.substr(space + 1))};
    }
    default:
      return {"XCHG", registerOf(random, true) + "," + registerOf(random, true)};
  }
}

// A data line of exactly `length` bytes (at least 4): DB and small numbers.
std::string dataLine(Random& random, int length) {
  // Works down the bytes still to fill after "DB ". For a length of 10, 7 are left: a three-digit
  // number and its comma leave 3, and a final three-digit number fills them, as in "DB 120,255".
  std::string text = "DB ";
  int left = length - 3;
  while (left > 0) {
    if (left <= 3) {
      // The last number takes exactly the bytes left. Two digits start at 10 and three at 100, so
      // no number comes out shorter than planned, and 255 keeps it within a byte.
      text += left == 1
                  ? digits(random, 1)
                  : std::to_string(random.between(left == 2 ? 10 : 100, left == 2 ? 99 : 255));
      break;
    }
    // At most left - 2 digits, so that after the comma at least one byte remains and the line
    // cannot end in a comma.
    const int width = random.between(1, std::min(3, left - 2));
    text +=
        (width == 1 ? digits(random, 1)
                    : std::to_string(random.between(width == 2 ? 10 : 100, width == 2 ? 99 : 255)));
    text += ',';
    left -= width + 1;
  }
  return text;
}

// The longest line an instruction with its usual padding fills.
constexpr int longestInstructionLine = 40;

// A line longer than an instruction: a label in the first column, the
// instruction behind it at whatever column makes up the length, or else a
// row of data.
std::string labelledInstruction(Random& random, int length, std::span<const std::string> callable) {
  // Limits the gap between label and code. At a length of 70 with an 11-byte label the code must
  // have at least 35 bytes, which few instructions reach, so many of the longest lines become data
  // rows.
  constexpr int mostPadding = 24;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto [mnemonic, operands] = instruction(random, callable);
    const std::string code = operands.empty() ? mnemonic : mnemonic + " " + operands;
    const std::string labelText = label(random) + ":";
    const int padding = length - static_cast<int>(labelText.size() + code.size());
    if (padding >= 1 && padding <= mostPadding)
      return labelText + std::string(static_cast<size_t>(padding), ' ') + code;
  }
  return dataLine(random, length);
}

// Assembly text of exactly `length` bytes: no space at either end and no
// semicolon, so cleaning keeps every byte of it.
std::string assemblyText(Random& random, int length, std::span<const std::string> callable) {
  // A preset whose longestLine is 40 or less never gets here, as planLines gives no line longer
  // than that bound.
  if (length > longestInstructionLine) return labelledInstruction(random, length, callable);
  if (length <= 16 && random.chance(0.1)) {
    const std::string_view word = random.pick(words(labelWords));
    // The 2 stands for the underscore and the colon. For a length of 10, SKIP leaves 4 digits, as
    // in "SKIP_1234:". When the count falls outside 1 to 4, the line becomes an instruction
    // instead.
    const int digitCount = length - static_cast<int>(word.size()) - 2;
    if (digitCount >= 1 && digitCount <= 4)
      return std::string(word) + "_" + digits(random, digitCount) + ":";
  }
  // Draws whole instructions until one is at most 6 bytes short of the length, then widens the gap
  // before its operands. "MOV AX,BX" has 9 bytes, so for a length of 12 it gets 3 more spaces. The
  // limit on attempts keeps a length that few instructions match from holding up the run; a data
  // row fills it instead.
  for (int attempt = 0; attempt < 60; ++attempt) {
    const auto [mnemonic, operands] = instruction(random, callable);
    const int bare =
        static_cast<int>(mnemonic.size() + (operands.empty() ? 0 : 1 + operands.size()));
    const int padding = length - bare;
    if (padding < 0 || padding > 6) continue;
    // With no operands, padding could only stand at the end of the line, where it would not count
    // as kept text, so only an exact fit will do.
    if (operands.empty()) {
      if (padding == 0) return mnemonic;
      continue;
    }
    return mnemonic + std::string(static_cast<size_t>(1 + padding), ' ') + operands;
  }
  return dataLine(random, length);
}

// The kept line lengths of one assembly text of exactly `textBytes` bytes,
// each line between the preset's bounds and followed by CR LF. Where the
// rest of a text cannot make one or two lines within the bounds, its last
// two lines share it evenly, shorter than the shortest.
std::vector<int> planLines(Random& random, int textBytes, const Preset& preset) {
  constexpr int lineEnd = 2;
  const int shortest = preset.shortestLine, longest = preset.longestLine;
  std::vector<int> lengths;
  int left = textBytes;
  // Stops as soon as the rest fits into two lines of the longest size. One step takes at most
  // longest + 2 bytes, so once the loop has run, more than one line's worth is left and the
  // two-line branch follows.
  while (left > 2 * (longest + lineEnd)) {
    const int length = random.between(shortest, longest);
    lengths.push_back(length);
    left -= length + lineEnd;
  }
  // Reached only when the whole text is small enough for a single line.
  if (left <= longest + lineEnd) {
    lengths.push_back(left - lineEnd);
  } else {
    const int bothLines = left - 2 * lineEnd;
    // These bounds keep the second line within the preset's limits as well as the first. With
    // lines of 50 to 70 and 73 bytes left, 69 are for text: lowest is 50 and highest 19, so no
    // split fits and the lines get 34 and 35.
    const int lowest = std::max(shortest, bothLines - longest);
    const int highest = std::min(longest, bothLines - shortest);
    const int first = lowest <= highest ? random.between(lowest, highest) : bothLines / 2;
    lengths.push_back(first);
    lengths.push_back(bothLines - first);
  }
  return lengths;
}

// Picks the total size of one assembly text, CR LFs included.
int asmTextBytes(Random& random, const Preset& preset) {
  if (random.chance(preset.fullAsmTextShare)) return maxAsmTextBytes;
  const double low = preset.smallestAsmText, high = preset.largestAsmText;
  // The logarithmic form favours small texts and needs a lower bound above zero. Between 40 and
  // 6,000 a draw of 0.5 gives 489 bytes; the even spread between 1,000 and 4,900 gives 2,950.
  const double bytes = preset.logUniform ? low * std::pow(high / low, random.unit())
                                         : low + (high - low) * random.unit();
  // 12 bytes are a ten-byte line and its CR LF, which leaves planLines a line long enough for the
  // text helpers to fill.
  return std::clamp(static_cast<int>(bytes), 12, maxAsmTextBytes);
}

// Every line of a source goes through here, which is what keeps the line ends the same throughout.
void addLine(std::string& text, std::string_view line) {
  text += line;
  text += "\r\n";
}

std::string comment(Random& random) {
  return "; " + std::string(random.pick(words(commentPhrases)));
}

// One assembly line as a source holds it: indented, perhaps with a comment.
void addAssemblyLine(Random& random, std::string& text, int keptLength, double commentShare,
                     std::span<const std::string> callable) {
  // Blank lines and lines with only a comment come on top of the planned line; they are not taken
  // out of keptLength.
  if (random.chance(0.03)) addLine(text, random.chance(0.5) ? "" : "    ");
  if (random.chance(0.03))
    addLine(text, std::string(static_cast<size_t>(random.between(0, 8)), ' ') + comment(random));
  std::string line;
  if (random.chance(0.12)) {
    // The tab counts as one of the kept bytes, so the code behind it is one byte shorter. The
    // leading spaces of the other branch are not counted.
    line = '\t';
    line += assemblyText(random, keptLength - 1, callable);
  } else {
    line = std::string(static_cast<size_t>(random.between(1, 4) * 2), ' ') +
           assemblyText(random, keptLength, callable);
  }
  if (random.chance(commentShare)) {
    // Comments line up at column 32, with a tab counted as one character. Code that already
    // reaches that far gets two spaces before its comment.
    const size_t column = line.size() < 32 ? 32 : line.size() + 2;
    line += std::string(column - line.size(), ' ') + comment(random);
  }
  addLine(text, line);
}

// A list section: the keyword, the entries and NULL, the entries spread over
// continuation lines when there are many. No line ends in a comma: a comma
// before a line end would add an empty entry.
void addList(Random& random, std::string& text, std::string_view keyword,
             const std::vector<std::string>& entries) {
  std::string line(keyword);
  int onLine = 0;
  for (const std::string& entry : entries) {
    // A full line is closed without a comma and the next begins without one, so the line end alone
    // separates the entries. Eight names come out as "NEEDS,A,B,C,D,E,F" and then "G,H,NULL",
    // indented. An empty list gives just the keyword and NULL.
    if (onLine == 6) {
      addLine(text, line);
      line = "        ";
      onLine = 0;
    } else {
      line += random.chance(0.1) ? ", " : ",";
    }
    line += entry;
    ++onLine;
  }
  line += ",NULL";
  if (random.chance(0.2)) line += "   " + comment(random);
  addLine(text, line);
}

int listLength(Random& random) {
  if (random.chance(0.3)) return 0;
  // Tested only after the 30% of empty lists, so about 4% of all lists are long ones and about 66%
  // have one to six entries.
  if (random.chance(0.06)) return random.between(10, maxListEntries);
  return random.between(1, 6);
}

std::string_view keywordSpelling(Random& random, std::string_view upper, std::string_view capital,
                                 std::string_view lower) {
  // One draw decides among the three spellings: 92% capitals and 4% for each of the others.
  const double roll = random.unit();
  if (roll < 0.92) return upper;
  return roll < 0.96 ? capital : lower;
}

}  // namespace

// An unknown name gives nullopt. Fields a preset leaves out keep the defaults of the struct, such
// as lines of 10 to 40 bytes, and those it sets must stay in the order of their declaration.
// Nothing ties this function to presetNames(), so a new preset has to be entered in both.
std::optional<Preset> presetNamed(std::string_view name) {
  if (name == "typical") {
    return Preset{.name = "typical",
                  .sources = 100,
                  .commands = 1000,
                  .commentOnlySources = 2,
                  .smallestAsmText = 40,
                  .largestAsmText = 6000,
                  .logUniform = true,
                  .fullAsmTextShare = 0.0,
                  .noAsmShare = 0.01};
  }
  if (name == "largest") {
    // The mean text is about 21,400 bytes, so 4,096 commands come to some 87 million kept bytes.
    // Holding every source in memory at once is costly.
    return Preset{.name = "largest",
                  .sources = maxSources,
                  .commands = maxCommandNames,
                  .commentOnlySources = 4,
                  .smallestAsmText = 6000,
                  .largestAsmText = maxAsmTextBytes,
                  .logUniform = false,
                  .fullAsmTextShare = 0.15,
                  .noAsmShare = 0.005};
  }
  if (name == "medium") {  // the library the check's speed is measured on
    return Preset{.name = "medium",
                  .sources = 200,
                  .commands = 4000,
                  .commentOnlySources = 2,
                  .smallestAsmText = 1000,
                  .largestAsmText = 4900,
                  .logUniform = false,
                  .fullAsmTextShare = 0.0,
                  .noAsmShare = 0.005};
  }
  if (name == "small") {  // a few sources of every kind of line, for quick checks
    // The upper bound of 70 brings in labelled instructions and long data rows, which the default
    // bound of 40 leaves out.
    return Preset{.name = "small",
                  .sources = 12,
                  .commands = 60,
                  .commentOnlySources = 1,
                  .smallestAsmText = 40,
                  .largestAsmText = 3000,
                  .logUniform = true,
                  .fullAsmTextShare = 0.0,
                  .noAsmShare = 0.05,
                  .shortestLine = 10,
                  .longestLine = 70};
  }
  if (name == "short-lines") {
    // Lines average 17 bytes with their CR LF, which makes about 270 lines for a mean text of
    // 4,600 bytes. In long-lines the average is 62 bytes and about 107 lines.
    return Preset{.name = "short-lines",
                  .sources = 512,
                  .commands = maxCommandNames,
                  .commentOnlySources = 2,
                  .smallestAsmText = 1400,
                  .largestAsmText = 7800,
                  .logUniform = false,
                  .fullAsmTextShare = 0.0,
                  .noAsmShare = 0.005,
                  .shortestLine = 10,
                  .longestLine = 20,
                  .commentShare = 0.05};
  }
  if (name == "long-lines") {
    return Preset{.name = "long-lines",
                  .sources = 512,
                  .commands = maxCommandNames,
                  .commentOnlySources = 2,
                  .smallestAsmText = 1900,
                  .largestAsmText = 11350,
                  .logUniform = false,
                  .fullAsmTextShare = 0.0,
                  .noAsmShare = 0.005,
                  .shortestLine = 50,
                  .longestLine = 70,
                  .commentShare = 0.35};
  }
  return std::nullopt;
}

std::vector<std::string> presetNames() {
  return {"small", "typical", "medium", "short-lines", "long-lines", "largest"};
}

// Makes the whole plan but no source text. names_ is filled, shuffled and cut to size first,
// because the shares of the sources are worked out from the final number of names.
LibraryGenerator::LibraryGenerator(const Preset& preset, uint64_t seed)
    : preset_(preset), seed_(seed) {
  Random random(seed);

  std::set<std::string> unique;
  for (std::string_view suffix : nameSuffixes) {
    for (std::string_view verb : verbs) {
      for (std::string_view noun : nouns) {
        std::string name = std::string(verb) + std::string(noun) + std::string(suffix);
        // A reserved word is turned away before it reaches the set, and insert() reports false for
        // a name built a second time, so names_ holds each name once.
        if (std::find(std::begin(reservedWords), std::end(reservedWords), name) ==
                std::end(reservedWords) &&
            unique.insert(name).second) {
          names_.push_back(std::move(name));
        }
      }
    }
  }
  // Shuffles by hand with Random, since the result of std::shuffle can differ between standard
  // libraries. The remainder by i + 1 allows an entry to stay in its place.
  for (size_t i = names_.size() - 1; i > 0; --i) {
    std::swap(names_[i], names_[random.next() % (i + 1)]);
  }
  // Cutting after the shuffle keeps a random selection. Before it, the names with the last
  // suffixes would be the ones to go.
  names_.resize(
      static_cast<size_t>(std::min<int>(preset.commands, static_cast<int>(names_.size()))));

  // Which sources define nothing, then how many commands each other one has.
  const int count = std::clamp(preset.sources, 1, maxSources);
  std::vector<bool> commentOnly(static_cast<size_t>(count), false);
  // At least one source is left to define commands. Without it weightSum would be zero and the
  // loop that hands out the remaining commands would find no source to take them.
  for (int placed = 0; placed < std::min(preset.commentOnlySources, count - 1);) {
    const auto at = static_cast<size_t>(random.between(0, count - 1));
    if (!commentOnly[at]) {
      commentOnly[at] = true;
      ++placed;
    }
  }
  std::vector<double> weights(static_cast<size_t>(count), 0.0);
  double weightSum = 0;
  int defining = 0;
  for (int i = 0; i < count; ++i) {
    if (commentOnly[static_cast<size_t>(i)]) continue;
    const double u = random.unit();
    // Cubing the draw makes most sources small and a few large: 0.5 gives a weight of 0.225, while
    // a draw near 1 gives almost 1.1. The 0.1 keeps a low draw from weighing nothing.
    weights[static_cast<size_t>(i)] = 0.1 + u * u * u;
    weightSum += weights[static_cast<size_t>(i)];
    ++defining;
  }
  const int commands = static_cast<int>(names_.size());
  // Each defining source gets one command first, and only the rest is shared by weight. With 1,000
  // commands and 98 defining sources, 902 are shared, and a source with 1% of the weight gets 1 +
  // 9 = 10.
  const int extra = std::max(0, commands - defining);
  std::vector<int> perSource(static_cast<size_t>(count), 0);
  int assigned = 0;
  for (int i = 0; i < count; ++i) {
    if (commentOnly[static_cast<size_t>(i)]) continue;
    perSource[static_cast<size_t>(i)] =
        1 + static_cast<int>(extra * weights[static_cast<size_t>(i)] / weightSum);
    assigned += perSource[static_cast<size_t>(i)];
  }
  // Rounding down leaves some commands over; they go one at a time to random defining sources.
  while (assigned < commands) {
    const auto at = static_cast<size_t>(random.between(0, count - 1));
    if (commentOnly[at]) continue;
    ++perSource[at];
    ++assigned;
  }

  // Hands out names_ in consecutive runs, so the order of the names is also the order in which the
  // sources define them.
  int next = 0;
  for (int i = 0; i < count; ++i) {
    const Theme& theme =
        themes[static_cast<size_t>(random.between(0, static_cast<int>(std::size(themes)) - 1))];
    std::string number = std::to_string(i + 1);
    // Pads to four digits, which is enough because count never exceeds maxSources, 1,024. Themes
    // can repeat, so it is the number that keeps file names distinct.
    number.insert(0, 4 - number.size(), '0');
    // With fewer commands than defining sources, each of them was still given one, so the last
    // sources run out here and get none. source() then writes them like those planned as
    // comment-only.
    const int take = std::min(perSource[static_cast<size_t>(i)], commands - next);
    sources_.push_back(
        {std::string(theme.prefix) + number + ".TXT", std::string(theme.title), next, take});
    next += take;
  }
}

// Writes the source from the plan and a fresh Random, so repeated calls with one index give the
// same text. An index outside the plan makes at() throw std::out_of_range.
SourceFile LibraryGenerator::source(int index) const {
  const PlannedSource& planned = sources_.at(static_cast<size_t>(index));
  // The multiplier is odd, so different indexes give different seeds. Adding 1 keeps source 0 from
  // starting on the bare seed, which would repeat the constructor's draws.
  Random random(seed_ ^ (0xA24BAED4963EE407ull * static_cast<uint64_t>(index + 1)));
  std::string text;

  addLine(text, "; " + planned.fileName + " - " + planned.theme);
  addLine(text, "; Definitions for the runtime library. Each definition: name, parameter");
  addLine(text, "; types, needed commands, then the assembly text up to END_ASM.");
  addLine(text, "");
  if (planned.commandCount == 0) {
    addLine(text, "; Reserved: nothing is defined here yet.");
    addLine(text, ";");
    addLine(text, "   ");
  }

  const int allNames = static_cast<int>(names_.size());
  for (int c = 0; c < planned.commandCount; ++c) {
    const int self = planned.firstCommand + c;
    const std::string& name = names_[static_cast<size_t>(self)];
    if (random.chance(0.5))
      addLine(text, "; ------------------------------------------------------------");
    addLine(text, "; " + name + " - " + std::string(random.pick(words(descriptionVerbs))) + " " +
                      std::string(random.pick(words(descriptionThings))));
    std::string header(keywordSpelling(random, "COMMAND", "Command", "command"));
    header += random.chance(0.1) ? ", " : ",";
    header += name + "," + std::string(random.pick(words(ignoredFields)));
    if (random.chance(0.15)) header += "    " + comment(random);
    addLine(text, header);

    std::vector<std::string> params;
    for (int n = listLength(random); n > 0; --n) params.emplace_back(random.pick(words(typeWords)));
    std::vector<std::string> needs;
    if (allNames > 1) {
      // The needed names must differ from each other and from this command, so at most allNames -
      // 1 can be found; a higher target would never be met. Two commands may need each other, as
      // nothing here rules out cycles.
      for (int n = std::min(listLength(random), allNames - 1); n > 0;) {
        // Half from the same source (defined before or after), half from anywhere.
        const int other = random.chance(0.5) && planned.commandCount > 1
                              ? planned.firstCommand + random.between(0, planned.commandCount - 1)
                              : random.between(0, allNames - 1);
        const std::string& needed = names_[static_cast<size_t>(other)];
        if (other == self || std::find(needs.begin(), needs.end(), needed) != needs.end()) continue;
        needs.push_back(needed);
        --n;
      }
    }
    const bool needsFirst = random.chance(0.15);
    const std::string_view paramsKeyword = keywordSpelling(random, "PARAMS", "Params", "params");
    const std::string_view needsKeyword = keywordSpelling(random, "NEEDS", "Needs", "needs");
    // An empty list is written as the keyword and NULL half the time and left out otherwise, so
    // both ways of saying "none" occur.
    const bool writeParams = !params.empty() || random.chance(0.5);
    const bool writeNeeds = !needs.empty() || random.chance(0.5);
    if (needsFirst && writeNeeds) addList(random, text, needsKeyword, needs);
    if (writeParams) addList(random, text, paramsKeyword, params);
    if (!needsFirst && writeNeeds) addList(random, text, needsKeyword, needs);

    if (!random.chance(preset_.noAsmShare)) {
      std::string begin(keywordSpelling(random, "BEGIN_ASM", "Begin_Asm", "begin_asm"));
      if (random.chance(0.2)) begin += "   " + comment(random);
      addLine(text, begin);
      // The lengths, with 2 bytes added for each line end, sum to the size drawn by asmTextBytes.
      // Passing `needs` ties the calls in the code to the list written above it.
      for (int length : planLines(random, asmTextBytes(random, preset_), preset_)) {
        addAssemblyLine(random, text, length, preset_.commentShare, needs);
      }
      addLine(text, random.chance(0.8) ? "END_ASM" : "  END_ASM   " + comment(random));
    }
    addLine(text, "");
  }
  return {planned.fileName, std::move(text)};
}

}  // namespace bench
