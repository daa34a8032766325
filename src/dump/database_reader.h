// Reading COMMAND.DAT back (base/database_layout.h has its bytes): the
// count at the head, then entries back to back up to the end of the file.
//
// The reader accepts any bytes: it checks every length against the bytes
// that remain before it copies anything, and it stops at the first damage
// with the entries read before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/database_layout.h"
#include "dump/entry_scanner.h"

namespace dump {

using base::asmLengthOffset;
using base::headSize;
using base::listElements;
using base::listEnd;
using base::needsOffset;
using base::paramTypesOffset;
using base::recordSize;

struct DatabaseEntry {
  size_t offset = 0;  // of the entry's name length in the file
  std::string name;   // raw bytes
  int16_t zeroWord = 0;
  std::vector<int16_t> paramTypes;  // the elements in front of the end marker
  std::vector<int16_t> needs;
  uint16_t asmLength = 0;
  std::string asmText;  // raw bytes, lines ended by CR LF

  size_t recordOffset() const { return offset + base::nameLengthSize + name.size(); }
  static DatabaseEntry of(const EntryView& view);
  EntryView view(size_t number) const;
};

struct Database {
  size_t fileSize = 0;
  std::optional<int16_t> commandCount;  // missing when the head is cut
  std::vector<DatabaseEntry> entries;   // every entry read before any damage
  std::optional<Damage> damage;
};

// The whole file in memory, for the tests and the fuzz targets; cmddump
// itself walks the file with an EntryScanner.
Database readDatabase(std::span<const uint8_t> bytes);

// One line without a trailing line end, e.g.
// "entry 2 at offset 95: cut off inside its record (72 bytes needed, 10 left)".
std::string describeDamage(const Damage& damage);

// The count at the head matches the entries, so command number k is the
// k-th entry.
bool countMatchesEntries(const Database& database);

// The entry that command number `number` names, or null when the entries
// cannot be matched to the count or the number is out of 1..count.
const DatabaseEntry* entryOfCommand(const Database& database, int16_t number);

// Content that the builder never writes but that leaves the file readable:
// a count at the head that differs from the number of entries (a run
// stopped early leaves it), a nonzero zero word, a needed command number
// outside 0..count.
struct Irregularity {
  size_t entryNumber = 0;  // 0 for the head
  size_t offset = 0;
  std::string text;  // e.g. "zero word is 5"
};

std::vector<Irregularity> findIrregularities(const Database& database);

// The same, found as a walk goes: those of one entry against the count at
// the head, and at the end that of the head.
void findEntryIrregularities(const EntryView& entry, int16_t commandCount,
                             std::vector<Irregularity>& found);
std::optional<Irregularity> countIrregularity(std::optional<int16_t> commandCount,
                                              size_t entryCount);

// One line, e.g. "entry 1, offset 7: zero word is 5".
std::string describeIrregularity(const Irregularity& irregularity);

}  // namespace dump
