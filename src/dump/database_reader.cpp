/*
 * Collects the entries that an EntryScanner hands out into a Database that owns its bytes, and
 * puts damage and odd content into words. readDatabase() runs the scanner until it stops and then
 * takes over its damage, so entries and damage can both be present. The irregularity checks work
 * on an EntryView, so the same rules serve a walk over the file and a stored Database, whose
 * entries are turned back into views for them. Both kinds of message begin with the same place
 * text.
 */
#include "dump/database_reader.h"

#include <algorithm>

namespace dump {

namespace {

std::string counted(size_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// Shows the low 16 bits as four digits, from the highest down: 32773 gives 0x8005.
std::string hexWord(size_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xF];
  return text;
}

std::string cutText(const char* item, const Damage& damage) {
  return std::string("cut off inside its ") + item + " (" + counted(damage.expected, "byte") +
         " needed, " + std::to_string(damage.available) + " left)";
}

// The meaning of damage.expected depends on the kind: a number of bytes for the cut items and the
// head, but the length word itself for the two top-bit kinds.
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
  return "damaged";
}

std::string place(size_t entryNumber, size_t offset) {
  const std::string at = "offset " + std::to_string(offset);
  return entryNumber == 0 ? "head, " + at : "entry " + std::to_string(entryNumber) + ", " + at;
}

}  // namespace

DatabaseEntry DatabaseEntry::of(const EntryView& view) {
  DatabaseEntry entry;
  entry.offset = view.offset;
  entry.name = view.name;
  entry.zeroWord = view.zeroWord;
  entry.paramTypes.assign(view.paramTypes, view.paramTypes + view.paramCount);
  entry.needs.assign(view.needs, view.needs + view.needCount);
  entry.asmLength = view.asmLength;
  entry.asmText = view.asmText;
  return entry;
}

// The name and text of the view point into this entry, which must outlive the view unchanged. Each
// list may hold at most listCapacity elements, the size of the arrays it is copied into; entries
// that of() makes from the scanner's views keep to that.
EntryView DatabaseEntry::view(size_t number) const {
  EntryView view;
  view.number = number;
  view.offset = offset;
  view.name = name;
  view.zeroWord = zeroWord;
  view.paramCount = static_cast<uint8_t>(paramTypes.size());
  std::copy(paramTypes.begin(), paramTypes.end(), view.paramTypes);
  view.needCount = static_cast<uint8_t>(needs.size());
  std::copy(needs.begin(), needs.end(), view.needs);
  view.asmLength = asmLength;
  view.asmText = asmText;
  return view;
}

Database readDatabase(std::span<const uint8_t> bytes) {
  MemoryInput input(bytes);
  EntryScanner scanner(input);
  Database database;
  database.fileSize = bytes.size();
  database.commandCount = scanner.commandCount();
  // The views last only until the following next(), so of() copies each entry before the walk goes
  // on.
  EntryView view;
  while (scanner.next(view)) database.entries.push_back(DatabaseEntry::of(view));
  database.damage = scanner.damage();
  return database;
}

std::string describeDamage(const Damage& damage) {
  return place(damage.entryNumber, damage.offset) + ": " + damageText(damage);
}

bool countMatchesEntries(const Database& database) {
  return database.commandCount && *database.commandCount >= 0 &&
         static_cast<size_t>(*database.commandCount) == database.entries.size();
}

const DatabaseEntry* entryOfCommand(const Database& database, int16_t number) {
  // The match is tested first, which also proves that the count is present before it is
  // dereferenced. With 3 matching entries, number 3 gives entries[2], while 0 and 4 give null.
  if (!countMatchesEntries(database) || number < 1 || number > *database.commandCount) {
    return nullptr;
  }
  return &database.entries[static_cast<size_t>(number - 1)];
}

void findEntryIrregularities(const EntryView& entry, int16_t commandCount,
                             std::vector<Irregularity>& found) {
  const size_t record = entry.recordOffset();
  if (entry.zeroWord != 0) {
    found.push_back({entry.number, record, "zero word is " + std::to_string(entry.zeroWord)});
  }
  for (size_t k = 0; k < entry.needCount; ++k) {
    const int16_t need = entry.needs[k];
    // Both ends of the range pass: with a count of 3, needs of 0 and 3 are accepted and 4 is
    // reported. A negative count makes every need an irregularity.
    if (need < 0 || need > commandCount) {
      found.push_back({entry.number, record + needsOffset + base::wordSize * k,
                       "needed command number " + std::to_string(need) + " is outside 0.." +
                           std::to_string(commandCount)});
    }
  }
}

std::optional<Irregularity> countIrregularity(std::optional<int16_t> commandCount,
                                              size_t entryCount) {
  // A missing count is no irregularity, since the scanner reports it as damage. The sign is tested
  // before the cast, which would turn -1 into a huge number.
  if (!commandCount || (*commandCount >= 0 && static_cast<size_t>(*commandCount) == entryCount)) {
    return std::nullopt;
  }
  return Irregularity{0, 0,
                      "the count at the head is " + std::to_string(*commandCount) +
                          " but the file holds " + std::to_string(entryCount) +
                          (entryCount == 1 ? " entry" : " entries")};
}

std::vector<Irregularity> findIrregularities(const Database& database) {
  std::vector<Irregularity> found;
  if (!database.commandCount) return found;
  if (auto head = countIrregularity(database.commandCount, database.entries.size())) {
    found.push_back(*head);
  }
  for (size_t i = 0; i < database.entries.size(); ++i) {
    findEntryIrregularities(database.entries[i].view(i + 1), *database.commandCount, found);
  }
  return found;
}

std::string describeIrregularity(const Irregularity& irregularity) {
  return place(irregularity.entryNumber, irregularity.offset) + ": " + irregularity.text;
}

}  // namespace dump
