// The tables the passes share: the library's sources and the command names,
// with the index that finds a name's first position.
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

}  // namespace builder
