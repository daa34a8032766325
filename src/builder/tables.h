// The shared tables of a run: the library's sources and the command names.
// Filled by the scan and by command discovery, only read afterwards.
#pragma once

#include <cstdint>

#include "textio/byte_string.h"

namespace builder {

inline constexpr int maxLibraryFiles = 1024;
inline constexpr int maxCommandNames = 4096;

// Base names ("NAME." for NAME.TXT) at positions 1 to fileCount.
extern textio::ByteString* LibraryFiles;
extern int16_t fileCount;

// Collected names at positions 1 to commandCount; position 0 holds the
// empty string.
extern textio::ByteString* CommandNames;
extern int16_t commandCount;

// Obtains both tables from the host's memory; false when it cannot.
bool obtainNameTables();
void releaseNameTables();

// Appends a name at position commandCount + 1; 9 when the table is full.
void addCommandName(const textio::ByteString& name,
                    const textio::Caller& caller = textio::Caller::current());

// The first position from 1 upward holding exactly this name, 0 if none.
int16_t findCommand(const textio::ByteString& name);

}  // namespace builder
