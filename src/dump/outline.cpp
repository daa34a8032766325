/*
 * Collects names and needs into flat blocks, where an end offset per entry marks its share.
 */
#include "dump/outline.h"

namespace dump {

void NameTable::add(std::string_view name) {
  bytes_ += name;
  ends_.push_back(bytes_.size());
}

void Outline::addEntry(const EntryView& entry, bool withNeeds) {
  names.add(entry.name);
  ++entryCount;
  if (!withNeeds) return;
  needs.insert(needs.end(), entry.needs, entry.needs + entry.needCount);
  // Pushed even for an entry without needs, so that the index of needEnds stays in step with the
  // entries.
  needEnds.push_back(needs.size());
}

Outline readOutline(ByteInput& input, bool withNeeds) {
  EntryScanner scanner(input);
  Outline outline;
  outline.commandCount = scanner.commandCount();
  EntryView entry;
  while (scanner.next(entry)) outline.addEntry(entry, withNeeds);
  outline.damage = scanner.damage();
  outline.fileSize = scanner.readToEnd();
  return outline;
}

}  // namespace dump
