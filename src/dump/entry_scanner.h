// Walks COMMAND.DAT (base/database_layout.h has its bytes) from its head to
// its end, one entry at a time, over a buffer of a fixed size: the largest
// entry the layout allows (two lengths below 32,768) always fits, so memory
// never grows with the file. Each entry is handed out as views into the
// buffer, valid until the next step.
//
// Any bytes are accepted: every length is checked against the bytes that
// remain before it is used, and the walk stops at the first damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/database_layout.h"
#include "dump/byte_input.h"

namespace dump {

enum class DamageKind {
  shorterThanHead,
  cutInNameLength,
  nameLengthTopBit,
  cutInName,
  cutInRecord,
  paramTypesUnended,
  needsUnended,
  asmLengthTopBit,
  cutInText,
};

struct Damage {
  DamageKind kind{};
  size_t entryNumber = 0;  // 1-based; 0 for the head
  size_t offset = 0;       // of the damaged item in the file
  size_t expected = 0;     // bytes the item needs, or the value of a length
  size_t available = 0;    // bytes left in the file for a cut item
};

inline constexpr size_t listCapacity = base::listElements - 1;

// One entry as the walk finds it. The lists hold the elements in front of
// their end markers.
struct EntryView {
  size_t number = 0;  // 1-based
  uint64_t offset = 0;
  std::string_view name;
  int16_t zeroWord = 0;
  uint8_t paramCount = 0;
  uint8_t needCount = 0;
  int16_t paramTypes[listCapacity] = {};
  int16_t needs[listCapacity] = {};
  uint16_t asmLength = 0;
  std::string_view asmText;

  uint64_t recordOffset() const { return offset + base::nameLengthSize + name.size(); }
};

class EntryScanner {
 public:
  // Reads the head at once.
  explicit EntryScanner(ByteInput& input);

  // Missing when the file is shorter than its head.
  std::optional<int16_t> commandCount() const { return commandCount_; }
  // The next entry; false at the end of the file and at the first damage.
  bool next(EntryView& entry);
  const std::optional<Damage>& damage() const { return damage_; }
  size_t entriesRead() const { return entriesRead_; }
  // The bytes read so far: the file's length once next() has said false
  // without damage.
  uint64_t bytesRead() const { return bufferOffset_ + end_; }
  // Reads on to the end of the file (behind a damage) and returns its length.
  uint64_t readToEnd();

 private:
  // True when `count` bytes from begin_ are in the buffer, reading on when
  // they are not; false only at the end of the file.
  bool ensure(size_t count);
  std::optional<Damage> cutOff(DamageKind kind, size_t itemStart, size_t needed) const;

  ByteInput& input_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferOffset_ = 0;  // of buffer_[0] in the file
  size_t begin_ = 0;           // the first byte not yet walked past
  size_t end_ = 0;             // behind the last byte read
  bool atEnd_ = false;
  std::optional<int16_t> commandCount_;
  std::optional<Damage> damage_;
  size_t entriesRead_ = 0;
};

}  // namespace dump
