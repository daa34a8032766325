// What one walk over a database learns for the modes that need the end of
// the file before they can begin: the count at the head, the number of
// entries, the file's length, the damage, every entry's name and (when
// asked) its needs. Memory grows with the names and needs, never with the
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/byte_input.h"
#include "dump/entry_scanner.h"

namespace dump {

// Byte strings in one block, by index from 0.
class NameTable {
 public:
  void add(std::string_view name);
  std::string_view operator[](size_t index) const {
    const size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(start, ends_[index] - start);
  }
  size_t size() const { return ends_.size(); }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
};

struct Outline {
  uint64_t fileSize = 0;
  std::optional<int16_t> commandCount;  // missing when the head is cut
  size_t entryCount = 0;
  std::optional<Damage> damage;
  NameTable names;  // of entry k at index k - 1
  // The needs of entry k: needs[needEnds[k - 2] .. needEnds[k - 1]) (from 0
  // for entry 1); filled only when asked for.
  std::vector<int16_t> needs;
  std::vector<size_t> needEnds;

  // The count at the head matches the entries, so command number k is the
  // k-th entry.
  bool countMatchesEntries() const {
    return commandCount && *commandCount >= 0 && static_cast<size_t>(*commandCount) == entryCount;
  }
  // The entry that command number `number` names, or 0 when the entries
  // cannot be matched to the count or the number is out of 1..count.
  size_t entryOfCommand(int16_t number) const {
    if (!countMatchesEntries() || number < 1 || number > *commandCount) return 0;
    return static_cast<size_t>(number);
  }
  std::vector<int16_t> needsOf(size_t entry) const {
    const size_t start = entry < 2 ? 0 : needEnds[entry - 2];
    return std::vector<int16_t>(needs.begin() + static_cast<ptrdiff_t>(start),
                                needs.begin() + static_cast<ptrdiff_t>(needEnds[entry - 1]));
  }
  void addEntry(const EntryView& entry, bool withNeeds);
};

// One walk over the whole input; throws InputFailure when it cannot be read.
Outline readOutline(ByteInput& input, bool withNeeds);

}  // namespace dump
