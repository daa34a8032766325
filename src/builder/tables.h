// The shared tables of a run: the library's sources and the command names.
// Filled by the scan and by command discovery, only read afterwards; they
// are part of the run's state and reached through tables().
#pragma once

#include <cstdint>
#include <string_view>

#include "base/byte_string.h"
#include "builder/name_tables.h"

namespace builder {

// The tables of the active run.
NameTables& tables();

// Appends a name at position commandCount + 1; 9 when the table is full.
void addCommandName(std::string_view name, const base::Caller& caller = base::Caller::current());

// The first position from 1 upward holding exactly this name, 0 if none.
int16_t findCommand(std::string_view name);

// "LIB\" + the base name + the extension: a source ("TXT") or its cleaned
// copy ("$$$").
base::ByteString libraryPath(const base::ByteString& baseName, const char* extension);

}  // namespace builder
