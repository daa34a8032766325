// The five passes of a build, run by the driver strictly in this order.
// They take no arguments and return nothing: they talk through the tables.
#pragma once

#include "builder/pass_observer.h"
#include "textio/byte_string.h"

namespace builder {

void scanLibrary();
void cleanSources();
void collectNames();
void includeCommands();
void deleteTemps();

// One source's share of a pass, for the source at `position` of
// LibraryFiles: the passes run them for every source, the library checker
// with its observer. Each opens and closes its own files.
void cleanSource(int position, PassObserver* observer = nullptr);
void collectSourceNames(int position, PassObserver* observer = nullptr);
void includeSource(int position, PassObserver* observer = nullptr);
void deleteCopy(int position);

// "LIB" + the base name at `position` + the extension ("TXT", "$$$").
textio::ByteString libraryPath(int position, const char* extension);

// Pieces of the passes, exposed for tests.
// The line without its comment and without the spaces at both ends.
textio::ByteString cleanLine(textio::ByteString line);
// True when a listed name is a library source.
bool isSourceName(const std::string& name);
void collectFileNames(PassObserver* observer = nullptr);
void parseDefinitions(PassObserver* observer = nullptr);
int16_t typeCode(const textio::ByteString& typeWord);
void flushCommand();

}  // namespace builder
