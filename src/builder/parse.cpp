// The include pass and the definition parser.
#include "builder/database.h"
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/files.h"
#include "textio/keyboard.h"

namespace builder {

using textio::ByteString;

namespace {

constexpr int copyFile = 1;
constexpr int maxListEntries = listElements - 1;  // room for the end marker

// The parser's state for one file. The record is not cleared between the
// commands of a file: the elements behind a command's end markers keep what
// earlier commands stored there, and go into COMMAND.DAT as they are.
struct ParserState {
  int16_t pendingCommand = -1;
  int16_t paramCount = 0;
  int16_t needCount = 0;
  CommandRecord record;
  ByteString asmText;
  PassObserver* observer = nullptr;
};

ParserState state;

// The words the parser compares with, made once.
struct Keywords {
  ByteString command{"COMMAND"}, params{"PARAMS"}, needs{"NEEDS"}, beginAsm{"BEGIN_ASM"},
      endAsm{"END_ASM"}, null{"NULL"}, integer{"INTEGER"}, lineEnd{"\r\n"}, escape{"\x1b"};
};

const Keywords keywords;

bool equals(const ByteString& a, const ByteString& b) { return textio::compareStrings(a, b) == 0; }

void storeEntry(std::array<int16_t, listElements>& list, int16_t& count, int16_t value,
                const textio::Caller& caller) {
  if (count >= maxListEntries) textio::raiseFailure(9, caller);
  list[static_cast<size_t>(count)] = value;
  ++count;
}

uint64_t readStart() { return textio::readStart(copyFile); }

void startCommand() {
  if (state.pendingCommand != -1) flushCommand();
  const ByteString name = textio::readField(copyFile);
  if (state.observer != nullptr) state.observer->commandName(readStart(), name);
  const ByteString remark = textio::readField(copyFile);  // read and ignored
  if (state.observer != nullptr) state.observer->commandRemark(readStart(), remark);
  state.pendingCommand = findCommand(name);
  state.asmText = ByteString();
  state.paramCount = 0;
  state.needCount = 0;
  state.record.zeroWord = 0;
}

void readParams() {
  for (ByteString word = textio::readField(copyFile); !equals(word, keywords.null);
       word = textio::readField(copyFile)) {
    const int16_t code = typeCode(word);
    if (state.observer != nullptr) {
      state.observer->listEntry(ListKind::params, readStart(), word, code);
    }
    storeEntry(state.record.paramTypes, state.paramCount, code, textio::Caller::current());
  }
}

void readNeeds() {
  for (ByteString name = textio::readField(copyFile); !equals(name, keywords.null);
       name = textio::readField(copyFile)) {
    const int16_t number = findCommand(name);
    if (state.observer != nullptr) state.observer->listEntry(ListKind::needs, readStart(), name, number);
    storeEntry(state.record.needs, state.needCount, number, textio::Caller::current());
  }
}

void readAssembly() {
  while (!textio::atEnd(copyFile)) {
    const ByteString line = textio::readLine(copyFile);
    if (state.observer != nullptr) state.observer->assemblyLine(readStart(), line);
    if (equals(line, keywords.endAsm)) return;
    state.asmText.append(line);
    state.asmText.append(keywords.lineEnd);
  }
}

void pollForEscape() {
  if (equals(textio::pollKey(), keywords.escape)) {
    textio::endRun(textio::exitInterrupted);
  }
}

}  // namespace

int16_t typeCode(const ByteString& typeWord) { return equals(typeWord, keywords.integer) ? 0 : 1; }

void flushCommand() {
  state.record.paramTypes[static_cast<size_t>(state.paramCount)] = -1;
  state.record.needs[static_cast<size_t>(state.needCount)] = -1;
  state.record.asmLength = textio::byteLength(state.asmText);
  writeEntry(state.pendingCommand, state.record, state.asmText);
}

void parseDefinitions(PassObserver* observer) {
  state = ParserState();
  state.observer = observer;
  while (!textio::atEnd(copyFile)) {
    const ByteString field = textio::readField(copyFile);
    if (observer != nullptr) observer->topLevelField(readStart(), field, state.pendingCommand != -1);
    if (textio::upperCaseEquals(field, keywords.command)) {
      startCommand();
    } else if (textio::upperCaseEquals(field, keywords.params)) {
      readParams();
    } else if (textio::upperCaseEquals(field, keywords.needs)) {
      readNeeds();
    } else if (textio::upperCaseEquals(field, keywords.beginAsm)) {
      readAssembly();
    }
    pollForEscape();
  }
  if (state.pendingCommand != -1) flushCommand();
  state.asmText = ByteString();
  state.observer = nullptr;
}

void includeSource(int position, PassObserver* observer) {
  textio::openInput(libraryPath(position, "$$$"), copyFile, host::LinkPolicy::refuse);
  parseDefinitions(observer);
  textio::closeFile(copyFile);
}

void includeCommands() {
  textio::printString("Include commands:");
  textio::printLineEnd();
  createDatabase();
  const int16_t count = fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = LibraryFiles[i];
    textio::printString(textio::concat(textio::concat("  Processing ", baseName), "TXT"));
    includeSource(i);
    textio::printString("  ok.");
    textio::printLineEnd();
  }
}

}  // namespace builder
