// The deletion pass: the cleaned copies go once the database is written.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/file_table.h"

namespace builder {

void deleteCopy(int position) {
  textio::deleteFiles(libraryPath(tables().LibraryFiles[position], "$$$"));
}

void deleteTemps() {
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) deleteCopy(i);
}

}  // namespace builder
