// The deletion pass: the cleaned copies go once the database is written.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/file_table.h"

namespace builder {

void deleteTemps() {
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i)
    textio::deleteFiles(libraryPath(tables().LibraryFiles[i], "$$$"));
}

}  // namespace builder
