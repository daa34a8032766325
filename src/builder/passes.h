// The five passes of a build, run by the driver strictly in this order.
// They take no arguments and return nothing: they talk through the tables
// of the run.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_string.h"
#include "builder/pass_observer.h"

namespace builder {

void scanLibrary();      // scan.cpp
void cleanSources();     // clean.cpp
void collectNames();     // discover.cpp
void includeCommands();  // include.cpp
void deleteTemps();      // delete.cpp

// One source's share of a pass, for the source at `position` of
// LibraryFiles: the passes run them for every source, the library checker
// with its observer. Each opens and closes its own files.
void cleanSource(int position, PassObserver* observer = nullptr);         // clean.cpp
void collectSourceNames(int position, PassObserver* observer = nullptr);  // discover.cpp
void includeSource(int position, PassObserver* observer = nullptr);       // include.cpp
void deleteCopy(int position);                                            // delete.cpp

// Pieces of the passes, exposed for tests.
// The line without its comment and without the spaces at both ends.
std::string_view cleanLine(std::string_view line);
// True when a listed name is a library source.
bool isSourceName(const std::string& name);
// Appends the name after every COMMAND keyword of the open copy (file 1).
void collectCommandNames(PassObserver* observer = nullptr);
// Parses the open copy (file 1) and appends each command's entry.
void parseDefinitions(PassObserver* observer = nullptr);  // parse.cpp
int16_t typeCode(std::string_view typeWord);
void flushCommand();

}  // namespace builder
