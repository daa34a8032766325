// The definition parser: one cleaned copy, section by section, into the
// entries of COMMAND.DAT.
#include "base/exit_status.h"
#include "builder/build_run.h"
#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/end_run.h"
#include "textio/key_poll.h"
#include "textio/reader.h"

namespace builder {

using base::ByteString;

namespace {

constexpr int copyFile = 1;
constexpr int maxListEntries = listElements - 1;  // room for the end marker

// The parser has no state of its own between calls: each function fetches it from the run, so the
// pending command, counts and record are shared by all of them.
ParserState& state() { return buildRun().parser; }
const Keywords& keywords() { return buildRun().keywords; }

bool equals(std::string_view a, std::string_view b) { return a == b; }

void storeEntry(std::array<int16_t, listElements>& list, int16_t& count, int16_t value,
                const base::Caller& caller) {
  // The highest index an entry can take is listElements - 2; the count then stands at listElements
  // - 1, the last element, where flushCommand puts the end marker.
  if (count >= maxListEntries) base::raiseFailure(base::codeTableFull, caller);
  list[static_cast<size_t>(count)] = value;
  ++count;
}

uint64_t readStart() { return textio::readStart(copyFile); }

void startCommand() {
  ParserState& parser = state();
  // A command has no closing keyword: the next COMMAND or the end of the copy ends it. It must be
  // written before its text and counts are reset below.
  if (parser.pendingCommand != -1) flushCommand();
  const std::string_view name = textio::readField(copyFile);
  if (parser.observer != nullptr) parser.observer->commandName(readStart(), name);
  // The name is looked up before the next read, which ends its view.
  const int16_t command = findCommand(name);
  const std::string_view remark = textio::readField(copyFile);  // read and ignored
  if (parser.observer != nullptr) parser.observer->commandRemark(readStart(), remark);
  parser.pendingCommand = command;
  parser.asmText.keep(0, 0);  // emptied in place: its room takes the next text
  parser.paramCount = 0;
  parser.needCount = 0;
  parser.record.zeroWord = 0;
}

// The counts restart only at a COMMAND, so a second PARAMS section of the same command adds to the
// first. NULL is matched exactly, unlike the top-level keywords.
void readParams() {
  ParserState& parser = state();
  for (std::string_view word = textio::readField(copyFile); !equals(word, keywords().null);
       word = textio::readField(copyFile)) {
    const int16_t code = typeCode(word);
    if (parser.observer != nullptr) {
      parser.observer->listEntry(ListKind::params, readStart(), word, code);
    }
    storeEntry(parser.record.paramTypes, parser.paramCount, code, base::Caller::current());
  }
  if (parser.observer != nullptr) parser.observer->listEnd(readStart());
}

void readNeeds() {
  ParserState& parser = state();
  for (std::string_view name = textio::readField(copyFile); !equals(name, keywords().null);
       name = textio::readField(copyFile)) {
    const int16_t number = findCommand(name);
    if (parser.observer != nullptr) {
      parser.observer->listEntry(ListKind::needs, readStart(), name, number);
    }
    storeEntry(parser.record.needs, parser.needCount, number, base::Caller::current());
  }
  if (parser.observer != nullptr) parser.observer->listEnd(readStart());
}

// The text's lines in one call of the reader; an observer (the checker)
// is handed them as they went into the text, and the END_ASM after them.
void readAssembly() {
  ParserState& parser = state();
  if (parser.observer == nullptr) {
    textio::appendLinesUntil(copyFile, keywords().endAsm.view(), parser.asmText);
    return;
  }
  // Taken before the reading, because readStart gives the END_ASM line afterwards.
  const uint64_t start = textio::unreadOffset(copyFile);
  // A command may have several blocks, gathered in one text. If the first left "MOV AX,1" and its
  // CR LF, `before` is 10 and the observer is handed only what follows those 10 bytes.
  const size_t before = parser.asmText.view().size();
  const auto taken = [&parser, before] { return parser.asmText.view().substr(before); };
  bool ended = false;
  try {
    ended = textio::appendLinesUntil(copyFile, keywords().endAsm.view(), parser.asmText);
  } catch (const base::RunError&) {
    parser.observer->assemblyText(start, taken());
    throw;
  }
  parser.observer->assemblyText(start, taken());
  if (ended) parser.observer->assemblyEnd(readStart());
}

// Called once per top-level field, so Escape takes effect between sections, not inside a list or
// an assembly block.
void pollForEscape() {
  if (equals(textio::pollKey(), keywords().escape)) {
    textio::endRun(base::exitInterrupted);
  }
}

}  // namespace

// Exact comparison: "INTEGER" gives 0, while any other word, "integer" included, gives 1.
int16_t typeCode(std::string_view typeWord) { return equals(typeWord, keywords().integer) ? 0 : 1; }

// Needs a pending command, which both calls in the parser check first. With two parameters the
// marker goes into paramTypes[2], ending the list there.
void flushCommand() {
  ParserState& parser = state();
  parser.record.paramTypes[static_cast<size_t>(parser.paramCount)] = base::listEnd;
  parser.record.needs[static_cast<size_t>(parser.needCount)] = base::listEnd;
  parser.record.asmLength = base::byteLength(parser.asmText);
  writeEntry(parser.pendingCommand, parser.record, parser.asmText);
}

// Fields that match no keyword are passed over. Lists read before the first COMMAND are dropped,
// since startCommand zeroes the counts without writing an entry.
void parseDefinitions(PassObserver* observer) {
  state() = ParserState();
  state().observer = observer;
  const Keywords& words = keywords();
  while (!textio::atEnd(copyFile)) {
    const std::string_view field = textio::readField(copyFile);
    if (observer != nullptr) {
      // The flag is taken before the field is handled, so the first COMMAND itself is reported as
      // not pending.
      observer->topLevelField(readStart(), field, state().pendingCommand != -1);
    }
    if (base::upperCaseEquals(field, words.command)) {
      startCommand();
    } else if (base::upperCaseEquals(field, words.params)) {
      readParams();
    } else if (base::upperCaseEquals(field, words.needs)) {
      readNeeds();
    } else if (base::upperCaseEquals(field, words.beginAsm)) {
      readAssembly();
    }
    pollForEscape();
  }
  // The last command has no COMMAND behind it to write it.
  if (state().pendingCommand != -1) flushCommand();
  state().asmText = ByteString();
  state().observer = nullptr;
}

}  // namespace builder
