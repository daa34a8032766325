// The source cleaning pass: a cleaned copy of each source.
#include <string_view>

#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/file_table.h"
#include "textio/reader.h"
#include "textio/writer.h"

namespace builder {

using base::ByteString;

namespace {

constexpr int sourceFile = 1;
constexpr int copyFile = 2;

}  // namespace

std::string_view cleanLine(std::string_view line) {
  line = line.substr(0, line.find(';'));
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

void cleanSources() {
  textio::printString("Preprocessing all .TXT files...");
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) {
    const ByteString& baseName = tables().LibraryFiles[i];
    textio::openInput(libraryPath(baseName, "TXT"), sourceFile);
    // A new copy gets its source's permissions: a private source must not
    // leave a copy others can read.
    textio::openOwnOutput(libraryPath(baseName, "$$$"), copyFile, sourceFile);
    while (!textio::atEnd(sourceFile)) {
      const std::string_view line = cleanLine(textio::readLine(sourceFile));
      if (!line.empty()) {
        textio::writeString(copyFile, line);
        textio::writeLineEnd(copyFile);
      }
    }
    textio::closeFile(sourceFile);
    textio::closeFile(copyFile);
  }
  textio::printString("ok.");
  textio::printLineEnd();
}

}  // namespace builder
