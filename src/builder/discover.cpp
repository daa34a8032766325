// Command discovery: every field after the keyword COMMAND is a name.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/file_table.h"
#include "textio/reader.h"

namespace builder {

using base::ByteString;

namespace {
constexpr int copyFile = 1;
}

void collectCommandNames() {
  const ByteString keyword("COMMAND");
  while (!textio::atEnd(copyFile)) {
    const std::string_view field = textio::readField(copyFile);
    if (base::upperCaseEquals(field, keyword)) {
      addCommandName(textio::readField(copyFile));
    }
  }
}

void collectNames() {
  textio::printString("Find commands:");
  textio::printLineEnd();
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = tables().LibraryFiles[i];
    textio::printString(base::concat(base::concat("  Processing ", baseName), "TXT"));
    const int16_t before = tables().commandCount;
    textio::openOwnInput(libraryPath(baseName, "$$$"), copyFile);
    collectCommandNames();
    textio::closeFile(copyFile);
    textio::printNumber(tables().commandCount - before);
    textio::printString(" commands found.");
    textio::printLineEnd();
  }
}

}  // namespace builder
