// The source cleaning pass and the deletion of the cleaned copies.
#include "builder/passes.h"
#include "builder/tables.h"
#include "textio/console.h"
#include "textio/files.h"

namespace builder {

using textio::ByteString;

namespace {

constexpr int sourceFile = 1;
constexpr int copyFile = 2;

ByteString libraryPath(const ByteString& baseName, const char* extension) {
  return textio::concat(textio::concat("LIB\\", baseName), extension);
}

}  // namespace

ByteString cleanLine(const ByteString& line) {
  ByteString kept = line;
  const int16_t semicolon = textio::findFrom(1, line, ";");
  if (semicolon > 0) kept = textio::leftOf(line, semicolon - 1);
  return textio::trimRight(textio::trimLeft(kept));
}

void cleanSources() {
  textio::printString("Preprocessing all .TXT files...");
  const int16_t count = fileCount;
  for (int i = 1; i <= count; ++i) {
    textio::openInput(libraryPath(LibraryFiles[i], "TXT"), sourceFile);
    textio::openOutput(libraryPath(LibraryFiles[i], "$$$"), copyFile, host::LinkPolicy::refuse);
    while (!textio::atEnd(sourceFile)) {
      const ByteString line = cleanLine(textio::readLine(sourceFile));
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

void deleteTemps() {
  const int16_t count = fileCount;
  for (int i = 1; i <= count; ++i) textio::deleteFiles(libraryPath(LibraryFiles[i], "$$$"));
}

}  // namespace builder
