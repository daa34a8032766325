// Command discovery: every field after the keyword COMMAND is a name.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/file_table.h"
#include "textio/reader.h"

namespace builder {

using base::ByteString;

namespace {
// The parser reads by the same number through its own constant, and the functions here pass it on
// every read, so the values must change together.
constexpr int copyFile = 1;
}

void collectCommandNames(PassObserver* observer) {
  const ByteString keyword("COMMAND");
  while (textio::skipPastField(copyFile, keyword.view())) {
    // Reported before the name is read: readStart still gives the keyword's offset here, and the
    // next readField would move it on to the name.
    if (observer != nullptr) observer->nameKeyword(textio::readStart(copyFile));
    addCommandName(textio::readField(copyFile));
  }
}

void collectSourceNames(int position, PassObserver* observer) {
  textio::openOwnInput(libraryPath(tables().LibraryFiles[position], "$$$"), copyFile);
  collectCommandNames(observer);
  textio::closeFile(copyFile);
}

void collectNames() {
  textio::printString("Find commands:");
  textio::printLineEnd();
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = tables().LibraryFiles[i];
    textio::printString(base::concat(base::concat("  Processing ", baseName), "TXT"));
    // commandCount runs on across the sources, so the difference is this source's share: 12 before
    // and 15 after print 3.
    const int16_t before = tables().commandCount;
    collectSourceNames(i);
    textio::printNumber(tables().commandCount - before);
    textio::printString(" commands found.");
    textio::printLineEnd();
  }
}

}  // namespace builder
