// The tables the passes share: the library's sources and the command names,
// with the index that finds a name's first position.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "base/byte_string.h"

namespace builder {

inline constexpr int maxLibraryFiles = 1024;
inline constexpr int maxCommandNames = 4096;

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

// The first position of every collected name, so that resolving a name costs
// constant time; it returns exactly what a linear search from position 1
// would, because a name is entered only when it is first seen. The slots
// hold positions of the names' table, 0 when free, found by a hash of the
// name and the slots after it in turn: twice as many slots as names keep
// that search short, and a name costs no copy of its own.
class FirstPositions {
 public:
  using Names = StringTable<maxCommandNames>;

  // The first position of the name; 0 when it has none.
  int16_t find(std::string_view name, const Names& names) const {
    return slots_[slotOf(name, names)];
  }
  // Enters the name at `position` when it has no position yet.
  void addFirst(std::string_view name, int16_t position, const Names& names) {
    int16_t& slot = slots_[slotOf(name, names)];
    if (slot == 0) slot = position;
  }

 private:
  static constexpr size_t slotCount = 2 * maxCommandNames;
  static_assert((slotCount & (slotCount - 1)) == 0, "a mask takes a slot's number");

  static size_t hash(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char byte : name) hash = (hash ^ static_cast<uint8_t>(byte)) * 16777619u;
    return hash;
  }
  // The slot that holds the name's position, or the free slot where it goes.
  size_t slotOf(std::string_view name, const Names& names) const {
    size_t slot = hash(name) & (slotCount - 1);
    while (slots_[slot] != 0 && names[slots_[slot]].view() != name) {
      slot = (slot + 1) & (slotCount - 1);
    }
    return slot;
  }

  int16_t slots_[slotCount] = {};
};

struct NameTables {
  // Base names ("NAME." for NAME.TXT) at positions 1 to fileCount.
  StringTable<maxLibraryFiles> LibraryFiles;
  int16_t fileCount = 0;
  // Collected names at positions 1 to commandCount; position 0 holds the
  // empty string.
  StringTable<maxCommandNames> CommandNames;
  int16_t commandCount = 0;
  FirstPositions firstPositions;
};

}  // namespace builder
