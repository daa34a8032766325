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

void cleanSource(int position, PassObserver* observer) {
  const ByteString& baseName = tables().LibraryFiles[position];
  textio::openInput(libraryPath(baseName, "TXT"), sourceFile);
  // A new copy gets its source's permissions: a private source must not
  // leave a copy others can read.
  textio::openOwnOutput(libraryPath(baseName, "$$$"), copyFile, sourceFile);
  while (!textio::atEnd(sourceFile)) {
    const std::string_view read = textio::readLine(sourceFile);
    if (observer != nullptr) observer->sourceLine(textio::readStart(sourceFile), read);
    const std::string_view line = cleanLine(read);
    if (!line.empty()) {
      textio::writeString(copyFile, line);
      textio::writeLineEnd(copyFile);
    }
  }
  textio::closeFile(sourceFile);
  textio::closeFile(copyFile);
}

void cleanSources() {
  textio::printString("Preprocessing all .TXT files...");
  const int16_t count = tables().fileCount;
  for (int i = 1; i <= count; ++i) cleanSource(i);
  textio::printString("ok.");
  textio::printLineEnd();
}

}  // namespace builder
