// The include pass: every cleaned copy parsed into COMMAND.DAT.
#include "builder/database.h"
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

// parseDefinitions takes no file number and reads file 1, so the copy has to be open under that
// number before the call.
void includeSource(int position, PassObserver* observer) {
  textio::openOwnInput(libraryPath(tables().LibraryFiles[position], "$$$"), copyFile);
  parseDefinitions(observer);
  textio::closeFile(copyFile);
}

void includeCommands() {
  textio::printString("Include commands:");
  textio::printLineEnd();
  // Created once, ahead of the loop, so that the entries of all sources go into one COMMAND.DAT.
  createDatabase();
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = tables().LibraryFiles[i];
    textio::printString(base::concat(base::concat("  Processing ", baseName), "TXT"));
    includeSource(i);
    // Reached only when the source parsed to its end; a failure leaves includeSource as an
    // exception.
    textio::printString("  ok.");
    textio::printLineEnd();
  }
}

}  // namespace builder
