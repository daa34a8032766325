/*
 * Turns the bytes of a command database into entries and stops at the first damage. `readDatabase`
 * takes the count from the head, then calls `readEntry` at the offset where the previous entry
 * ended; a call gives either a whole entry or a `Damage`, and a damaged entry is not kept. Lengths
 * decide where the next entry begins, so reading cannot go on behind damage. The count does not
 * end the reading: it is compared afterwards, and `entryOfCommand` resolves numbers only when it
 * matches. `findIrregularities` then looks for oddities that did not stop the reading.
 */
#include "dump/database_reader.h"

#include <variant>

namespace dump {

namespace {

uint16_t wordAt(std::span<const uint8_t> bytes, size_t offset) {
  return base::wordAt(&bytes[offset]);
}

int16_t signedWordAt(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int16_t>(wordAt(bytes, offset));
}

bool topBitSet(uint16_t word) { return (word & 0x8000) != 0; }

// The elements in front of the first end marker; none when no element of
// the 17 is the marker.
std::optional<std::vector<int16_t>> readList(std::span<const uint8_t> record, size_t listOffset) {
  std::vector<int16_t> elements;
  // Elements 3, 5, -1 give the list 3, 5, and what stands behind the marker is not looked at. A
  // marker in first place gives an empty list, which is a valid result and differs from `nullopt`.
  for (int i = 0; i < listElements; ++i) {
    const int16_t element =
        signedWordAt(record, listOffset + base::wordSize * static_cast<size_t>(i));
    if (element == listEnd) return elements;
    elements.push_back(element);
  }
  return std::nullopt;
}

using EntryOrDamage = std::variant<DatabaseEntry, Damage>;

// `itemOffset` must not exceed `fileSize`, or the subtraction wraps around. An item at 95 that
// needs 72 bytes in a file of 105 has 10 available.
Damage cutOff(DamageKind kind, size_t entryNumber, size_t itemOffset, size_t needed,
              size_t fileSize) {
  return Damage{kind, entryNumber, itemOffset, needed, fileSize - itemOffset};
}

// The fields of the 72-byte record at `recordOffset`, or the damage in it.
std::optional<Damage> readRecord(std::span<const uint8_t> record, size_t recordOffset,
                                 size_t entryNumber, DatabaseEntry& entry) {
  // The caller has checked that the record is whole, so the reads at fixed offsets need no check
  // here. A `Damage` counts from the start of the file, hence the added `recordOffset`.
  entry.zeroWord = signedWordAt(record, 0);
  auto paramTypes = readList(record, paramTypesOffset);
  if (!paramTypes) {
    return Damage{DamageKind::paramTypesUnended, entryNumber, recordOffset + paramTypesOffset};
  }
  entry.paramTypes = std::move(*paramTypes);
  auto needs = readList(record, needsOffset);
  if (!needs) return Damage{DamageKind::needsUnended, entryNumber, recordOffset + needsOffset};
  entry.needs = std::move(*needs);
  entry.asmLength = wordAt(record, asmLengthOffset);
  if (topBitSet(entry.asmLength)) {
    // For a set top bit, `expected` carries the length as read, not a number of needed bytes, and
    // `available` stays 0.
    return Damage{DamageKind::asmLengthTopBit, entryNumber, recordOffset + asmLengthOffset,
                  entry.asmLength};
  }
  return std::nullopt;
}

std::string bytesAt(std::span<const uint8_t> bytes, size_t offset, size_t count) {
  const auto first = bytes.begin() + static_cast<ptrdiff_t>(offset);
  return std::string(first, first + static_cast<ptrdiff_t>(count));
}

EntryOrDamage readEntry(std::span<const uint8_t> bytes, size_t offset, size_t entryNumber) {
  const size_t size = bytes.size();
  // The checks subtract from the file size, which cannot wrap: the caller passes an offset below
  // the size, and each check passed shows that the next item starts at or before the end. Moving a
  // check behind the read it guards would break this.
  if (size - offset < base::nameLengthSize) {
    return cutOff(DamageKind::cutInNameLength, entryNumber, offset, base::nameLengthSize, size);
  }
  const uint16_t nameLength = wordAt(bytes, offset);
  // Tested before the length is used, so 0x8000 and above is reported as a bad length, not as a
  // name that is cut off.
  if (topBitSet(nameLength)) {
    return Damage{DamageKind::nameLengthTopBit, entryNumber, offset, nameLength};
  }

  DatabaseEntry entry;
  entry.offset = offset;
  const size_t nameOffset = offset + base::nameLengthSize;
  if (size - nameOffset < nameLength) {
    return cutOff(DamageKind::cutInName, entryNumber, nameOffset, nameLength, size);
  }
  entry.name = bytesAt(bytes, nameOffset, nameLength);

  const size_t recordOffset = nameOffset + nameLength;
  if (size - recordOffset < recordSize) {
    return cutOff(DamageKind::cutInRecord, entryNumber, recordOffset, recordSize, size);
  }
  const auto damage =
      readRecord(bytes.subspan(recordOffset, recordSize), recordOffset, entryNumber, entry);
  if (damage) return *damage;

  const size_t textOffset = recordOffset + recordSize;
  if (size - textOffset < entry.asmLength) {
    return cutOff(DamageKind::cutInText, entryNumber, textOffset, entry.asmLength, size);
  }
  entry.asmText = bytesAt(bytes, textOffset, entry.asmLength);
  return entry;
}

std::string counted(size_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string hexWord(size_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // Takes four bits at a time from the top, so there are four digits even for small values: 10
  // becomes 0x000A.
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

std::string cutText(const char* item, const Damage& damage) {
  return std::string("cut off inside its ") + item + " (" + counted(damage.expected, "byte") +
         " needed, " + std::to_string(damage.available) + " left)";
}

std::string damageText(const Damage& damage) {
  switch (damage.kind) {
    case DamageKind::shorterThanHead:
      return "the file is " + counted(damage.available, "byte") + " long, shorter than its " +
             std::to_string(damage.expected) + "-byte head";
    case DamageKind::cutInNameLength:
      return cutText("name length", damage);
    case DamageKind::nameLengthTopBit:
      return "name length " + hexWord(damage.expected) + " has its top bit set";
    case DamageKind::cutInName:
      return cutText("name", damage);
    case DamageKind::cutInRecord:
      return cutText("record", damage);
    case DamageKind::paramTypesUnended:
      return "parameter type list has no end marker (-1) among its 17 elements";
    case DamageKind::needsUnended:
      return "needs list has no end marker (-1) among its 17 elements";
    case DamageKind::asmLengthTopBit:
      return "assembly text length " + hexWord(damage.expected) + " has its top bit set";
    case DamageKind::cutInText:
      return cutText("assembly text", damage);
  }
  // Reached only by a value outside the enumeration; the cases above cover its kinds.
  return "damaged";
}

std::string place(size_t entryNumber, size_t offset) {
  const std::string at = "offset " + std::to_string(offset);
  return entryNumber == 0 ? "head, " + at : "entry " + std::to_string(entryNumber) + ", " + at;
}

}  // namespace

Database readDatabase(std::span<const uint8_t> bytes) {
  Database database;
  database.fileSize = bytes.size();
  if (bytes.size() < headSize) {
    database.damage = cutOff(DamageKind::shorterThanHead, 0, 0, headSize, bytes.size());
    return database;
  }
  database.commandCount = signedWordAt(bytes, 0);
  size_t offset = headSize;
  // A file may end only right behind an entry; a single byte more counts as the start of another
  // one and is reported as cut. The loop ends because an entry takes up at least its name length
  // and its record, even with an empty name and text.
  while (offset < bytes.size()) {
    EntryOrDamage next = readEntry(bytes, offset, database.entries.size() + 1);
    if (auto* damage = std::get_if<Damage>(&next)) {
      database.damage = *damage;
      break;
    }
    DatabaseEntry& entry = database.entries.emplace_back(std::move(std::get<DatabaseEntry>(next)));
    // Measured on the stored entry, since the move may have emptied the strings of the local one.
    offset = entry.recordOffset() + recordSize + entry.asmText.size();
  }
  return database;
}

std::string describeDamage(const Damage& damage) {
  return place(damage.entryNumber, damage.offset) + ": " + damageText(damage);
}

bool countMatchesEntries(const Database& database) {
  // Damage plays no part here: a file with the count 2, two whole entries and a cut third one
  // still matches.
  return database.commandCount && *database.commandCount >= 0 &&
         static_cast<size_t>(*database.commandCount) == database.entries.size();
}

const DatabaseEntry* entryOfCommand(const Database& database, int16_t number) {
  // Number 0 gives null too, although `findIrregularities` accepts it as a needed number.
  if (!countMatchesEntries(database) || number < 1 || number > *database.commandCount) {
    return nullptr;
  }
  return &database.entries[static_cast<size_t>(number - 1)];
}

std::vector<Irregularity> findIrregularities(const Database& database) {
  std::vector<Irregularity> found;
  if (!database.commandCount) return found;
  const int16_t count = *database.commandCount;
  if (!countMatchesEntries(database)) {
    found.push_back({0, 0,
                     "the count at the head is " + std::to_string(count) + " but the file holds " +
                         std::to_string(database.entries.size()) +
                         (database.entries.size() == 1 ? " entry" : " entries")});
  }
  for (size_t i = 0; i < database.entries.size(); ++i) {
    const DatabaseEntry& entry = database.entries[i];
    const size_t record = entry.recordOffset();
    if (entry.zeroWord != 0) {
      found.push_back({i + 1, record, "zero word is " + std::to_string(entry.zeroWord)});
    }
    for (size_t k = 0; k < entry.needs.size(); ++k) {
      const int16_t need = entry.needs[k];
      // The limit is the count at the head, not the number of entries read. With a negative count
      // each needed number is reported, since even 0 lies above it.
      if (need < 0 || need > count) {
        found.push_back({i + 1, record + needsOffset + base::wordSize * k,
                         "needed command number " + std::to_string(need) + " is outside 0.." +
                             std::to_string(count)});
      }
    }
  }
  return found;
}

std::string describeIrregularity(const Irregularity& irregularity) {
  return place(irregularity.entryNumber, irregularity.offset) + ": " + irregularity.text;
}

}  // namespace dump
