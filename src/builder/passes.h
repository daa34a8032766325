// The five passes of a build, run by the driver strictly in this order.
// They take no arguments and return nothing: they talk through the tables.
#pragma once

#include "textio/byte_string.h"

namespace builder {

void scanLibrary();
void cleanSources();
void collectNames();
void includeCommands();
void deleteTemps();

// Pieces of the passes, exposed for tests.
// The line without its comment and without the spaces at both ends.
textio::ByteString cleanLine(textio::ByteString line);
// True when a listed name is a library source.
bool isSourceName(const std::string& name);
void collectFileNames();
void parseDefinitions();
int16_t typeCode(const textio::ByteString& typeWord);
void flushCommand();

}  // namespace builder
