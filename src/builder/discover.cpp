// Command discovery: every field after the keyword COMMAND is a name.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/files.h"

namespace builder {

using textio::ByteString;

namespace {
constexpr int copyFile = 1;
}

void collectFileNames(PassObserver* observer) {
  const ByteString keyword("COMMAND");
  while (!textio::atEnd(copyFile)) {
    const ByteString field = textio::readField(copyFile);
    if (textio::upperCaseEquals(field, keyword)) {
      if (observer != nullptr) observer->nameKeyword(textio::readStart(copyFile));
      addCommandName(textio::readField(copyFile));
    }
  }
}

void collectSourceNames(int position, PassObserver* observer) {
  textio::openInput(libraryPath(position, "$$$"), copyFile, host::LinkPolicy::refuse);
  collectFileNames(observer);
  textio::closeFile(copyFile);
}

void collectNames() {
  textio::printString("Find commands:");
  textio::printLineEnd();
  const int16_t count = fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = LibraryFiles[i];
    textio::printString(textio::concat(textio::concat("  Processing ", baseName), "TXT"));
    const int16_t before = commandCount;
    collectSourceNames(i);
    textio::printNumber(commandCount - before);
    textio::printString(" commands found.");
    textio::printLineEnd();
  }
}

}  // namespace builder
