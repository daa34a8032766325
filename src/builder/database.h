// COMMAND.DAT: the count at the head, then one entry per command: the
// name's length, the name, the 72-byte record and the assembly text. Every
// number is a 16-bit little-endian word.
#pragma once

#include <array>
#include <cstdint>

#include "textio/byte_string.h"

namespace builder {

inline constexpr int listElements = 17;  // 16 entries and the end marker
inline constexpr int recordSize = 72;

struct CommandRecord {
  int16_t zeroWord = 0;
  std::array<int16_t, listElements> paramTypes{};
  std::array<int16_t, listElements> needs{};
  int16_t asmLength = 0;
};

// The record's bytes, every element low byte first.
std::array<uint8_t, recordSize> encodeRecord(const CommandRecord& record);

// Creates or empties COMMAND.DAT as file number 2 and writes commandCount.
// The file stays open until the end of the run.
void createDatabase();

// Appends one entry: the name at position commandNumber of CommandNames,
// the record and the assembly text, in four writes.
void writeEntry(int16_t commandNumber, const CommandRecord& record,
                const textio::ByteString& asmText);

}  // namespace builder
