// The byte layout of COMMAND.DAT, for the program that writes it and the
// one that reads it back.
//
// The file: a 16-bit count at the head, then one entry per command, back to
// back to the end of the file. An entry: the name's length (a word), the
// name, a 72-byte record and the assembly text. The record: a zero word,
// the parameter types and the needed command numbers (17 words each, the
// list ended by -1) and the length of the assembly text. Every number is a
// 16-bit little-endian word; nothing is aligned or separated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

inline constexpr size_t wordSize = 2;
inline constexpr size_t headSize = wordSize;        // the count at the head
inline constexpr size_t nameLengthSize = wordSize;  // in front of each name

inline constexpr int listElements = 17;  // 16 entries and the end marker
inline constexpr int16_t listEnd = -1;

// Offsets inside the record.
inline constexpr size_t zeroWordOffset = 0;
inline constexpr size_t paramTypesOffset = zeroWordOffset + wordSize;
inline constexpr size_t needsOffset = paramTypesOffset + listElements * wordSize;
inline constexpr size_t asmLengthOffset = needsOffset + listElements * wordSize;
inline constexpr size_t recordSize = asmLengthOffset + wordSize;
static_assert(needsOffset == 36 && asmLengthOffset == 70 && recordSize == 72);

// Writes the word at `at`, low byte first.
inline void putWord(uint8_t* at, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  at[0] = static_cast<uint8_t>(bits & 0xFF);
  at[1] = static_cast<uint8_t>(bits >> 8);
}

// The word at `at`, low byte first.
inline uint16_t wordAt(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

}  // namespace base
