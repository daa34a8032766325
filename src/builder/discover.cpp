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

void collectCommandNames(PassObserver* observer) {
  const ByteString keyword("COMMAND");
  if (observer == nullptr) {
    while (textio::skipPastField(copyFile, keyword.view())) {
      addCommandName(textio::readField(copyFile));
    }
    return;
  }
  // The checker's loop, the one skipPastField makes in one call, field by
  // field: the checker sees each quoted field that runs over a line end,
  // since the parser may read those lines as lines.
  while (!textio::atEnd(copyFile)) {
    const std::string_view field = textio::readField(copyFile);
    const uint64_t start = textio::readStart(copyFile);
    // Only a quoted field can hold a CR: an unquoted one ends there.
    if (field.find('\r') != std::string_view::npos) observer->fieldAcrossLines(start, field.size());
    if (base::upperCaseEquals(field, keyword.view())) {
      observer->nameKeyword(start);
      addCommandName(textio::readField(copyFile));
    }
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
    const int16_t before = tables().commandCount;
    collectSourceNames(i);
    textio::printNumber(tables().commandCount - before);
    textio::printString(" commands found.");
    textio::printLineEnd();
  }
}

}  // namespace builder
