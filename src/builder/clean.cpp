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

ByteString cleanLine(ByteString line) {
  // The comment cut and both trims, done in place on the line.
  std::string_view kept = line.view();
  kept = kept.substr(0, kept.find(';'));
  const size_t first = kept.find_first_not_of(' ');
  if (first == std::string_view::npos) return ByteString();
  const size_t last = kept.find_last_not_of(' ');
  line.keep(first, last - first + 1);
  return line;
}

void cleanSource(int position, PassObserver* observer) {
  const ByteString& baseName = tables().LibraryFiles[position];
  textio::openInput(libraryPath(baseName, "TXT"), sourceFile);
  // A new copy gets its source's permissions: a private source must not
  // leave a copy others can read.
  textio::openOwnOutput(libraryPath(baseName, "$$$"), copyFile, sourceFile);
  while (!textio::atEnd(sourceFile)) {
    ByteString read = textio::readLine(sourceFile);
    if (observer != nullptr) observer->sourceLine(textio::readStart(sourceFile), read.view());
    const ByteString line = cleanLine(std::move(read));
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
