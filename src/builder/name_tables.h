// The tables the passes share: the library's sources and the command names,
// with the index that finds a name's first position.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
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

// Strings at positions 0 to lastPosition, each empty until it is set. A
// position is made when it is first reached, so that a run pays only for
// the positions it uses, at its start and at its end.
template <int lastPosition>
class StringTable {
 public:
  StringTable() { new (&storage_[made_++]) base::ByteString(); }
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;
  ~StringTable() {
    while (made_ > 0) at(--made_).~ByteString();
  }

  base::ByteString& operator[](int position) {
    while (made_ <= position) new (&storage_[made_++]) base::ByteString();
    return at(position);
  }
  // A position not made yet holds the empty string, as position 0 does,
  // which no table sets.
  const base::ByteString& operator[](int position) const {
    return position < made_ ? at(position) : at(0);
  }

 private:
  struct alignas(base::ByteString) Slot {
    unsigned char bytes[sizeof(base::ByteString)];
  };
  base::ByteString& at(int position) {
    return *std::launder(reinterpret_cast<base::ByteString*>(&storage_[position]));
  }
  const base::ByteString& at(int position) const {
    return *std::launder(reinterpret_cast<const base::ByteString*>(&storage_[position]));
  }

  Slot storage_[lastPosition + 1];
  int made_ = 0;
};

struct NameTables {
  // Base names ("NAME." for NAME.TXT) at positions 1 to fileCount.
  StringTable<maxLibraryFiles> LibraryFiles;
  int16_t fileCount = 0;
  // Collected names at positions 1 to commandCount; position 0 holds the
  // empty string.
  StringTable<maxCommandNames> CommandNames;
  int16_t commandCount = 0;
  NameIndex firstPosition;
};

}  // namespace builder
