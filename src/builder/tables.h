// The shared tables of a run: the library's sources and the command names.
// Filled by the scan and by command discovery, only read afterwards; they
// are part of the run's state and reached through tables().
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/byte_string.h"

namespace builder {

inline constexpr int maxLibraryFiles = 1024;
inline constexpr int maxCommandNames = 4096;

// The first position of every collected name, so that resolving a name costs
// constant time; it returns exactly what a linear search from position 1
// would, because a name is entered only when it is first seen.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameIndex = std::unordered_map<std::string, int16_t, NameHash, std::equal_to<>>;

struct NameTables {
  // Base names ("NAME." for NAME.TXT) at positions 1 to fileCount.
  base::ByteString LibraryFiles[maxLibraryFiles + 1];
  int16_t fileCount = 0;
  // Collected names at positions 1 to commandCount; position 0 holds the
  // empty string.
  base::ByteString CommandNames[maxCommandNames + 1];
  int16_t commandCount = 0;
  NameIndex firstPosition;
};

// The tables of the active run.
NameTables& tables();

// Appends a name at position commandCount + 1; 9 when the table is full.
void addCommandName(const base::ByteString& name,
                    const base::Caller& caller = base::Caller::current());

// The first position from 1 upward holding exactly this name, 0 if none.
int16_t findCommand(const base::ByteString& name);

// "LIB\" + the base name + the extension: a source ("TXT") or its cleaned
// copy ("$$$").
base::ByteString libraryPath(const base::ByteString& baseName, const char* extension);

}  // namespace builder
