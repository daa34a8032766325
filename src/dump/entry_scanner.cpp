/*
 * Parses length-prefixed entries out of a sliding buffer. The constructor takes the count from the
 * head; then each next() asks ensure() for a little more of the entry, checks what has arrived,
 * and moves begin_ past the entry only once all of it is sound. bufferOffset_ + begin_ is the file
 * offset of the entry being walked, even after ensure() moves the bytes. The first damage is
 * stored and ends the walk for good.
 */
#include "dump/entry_scanner.h"

#include <cstring>

namespace dump {

namespace {

// Three times the largest entry: a block read always has room behind the
// entry being walked.
constexpr size_t bufferSize = 3 * 65536;
static_assert(base::nameLengthSize + 0x7FFF + base::recordSize + 0x7FFF < bufferSize / 2);

int16_t signedWord(const uint8_t* at) { return static_cast<int16_t>(base::wordAt(at)); }

bool topBitSet(uint16_t word) { return (word & 0x8000) != 0; }

// The elements in front of the end marker; false when none of the 17 is it.
bool readList(const uint8_t* list, int16_t* elements, uint8_t& count) {
  for (int i = 0; i < base::listElements; ++i) {
    const int16_t element = signedWord(list + base::wordSize * static_cast<size_t>(i));
    if (element == base::listEnd) {
      count = static_cast<uint8_t>(i);
      return true;
    }
    // The last of the 17 elements has no slot in the array; if it is not the marker, the loop ends
    // and the list is refused.
    if (i < static_cast<int>(listCapacity)) elements[i] = element;
  }
  return false;
}

}  // namespace

EntryScanner::EntryScanner(ByteInput& input) : input_(input), buffer_(bufferSize) {
  if (!ensure(base::headSize)) {
    damage_ = Damage{DamageKind::shorterThanHead, 0, 0, base::headSize, end_};
    return;
  }
  commandCount_ = signedWord(buffer_.data());
  begin_ = base::headSize;
}

bool EntryScanner::ensure(size_t count) {
  if (end_ - begin_ >= count) return true;
  // The bytes slide to the front only when the request would run past the buffer. bufferOffset_
  // grows by what begin_ loses, so file offsets taken earlier stay right, but pointers into the
  // buffer do not.
  if (begin_ + count > buffer_.size()) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    bufferOffset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  // begin_ + count fits the buffer here, so there is free room whenever the loop runs; a read of 0
  // bytes for lack of room would pass for the end of the file.
  while (end_ - begin_ < count && !atEnd_) {
    const size_t got =
        input_.readAt(bufferOffset_ + end_, buffer_.data() + end_, buffer_.size() - end_);
    if (got == 0) atEnd_ = true;
    end_ += got;
  }
  return end_ - begin_ >= count;
}

uint64_t EntryScanner::readToEnd() {
  while (!atEnd_) {
    // What is buffered is dropped, so earlier views no longer hold. The last read gives 0, which
    // leaves bufferOffset_ alone as the file's length.
    bufferOffset_ += end_;
    begin_ = end_ = 0;
    const size_t got = input_.readAt(bufferOffset_, buffer_.data(), buffer_.size());
    if (got == 0) atEnd_ = true;
    end_ = got;
  }
  return bytesRead();
}

std::optional<Damage> EntryScanner::cutOff(DamageKind kind, size_t itemStart, size_t needed) const {
  // The bytes in front of itemStart have already passed ensure(), so the subtraction cannot wrap.
  const size_t left = end_ - begin_ - itemStart;
  return Damage{kind, entriesRead_ + 1, bufferOffset_ + begin_ + itemStart, needed, left};
}

bool EntryScanner::next(EntryView& entry) {
  // No byte left at an entry boundary is the regular end; a single byte more has to begin a whole
  // entry.
  if (damage_ || !ensure(1)) return false;
  const size_t number = entriesRead_ + 1;
  const uint64_t offset = bufferOffset_ + begin_;
  if (!ensure(base::nameLengthSize)) {
    damage_ = cutOff(DamageKind::cutInNameLength, 0, base::nameLengthSize);
    return false;
  }
  const uint16_t nameLength = base::wordAt(buffer_.data() + begin_);
  if (topBitSet(nameLength)) {
    damage_ = Damage{DamageKind::nameLengthTopBit, number, offset, nameLength};
    return false;
  }
  const size_t nameAt = base::nameLengthSize;
  if (!ensure(nameAt + nameLength)) {
    damage_ = cutOff(DamageKind::cutInName, nameAt, nameLength);
    return false;
  }
  const size_t recordAt = nameAt + nameLength;
  if (!ensure(recordAt + base::recordSize)) {
    damage_ = cutOff(DamageKind::cutInRecord, recordAt, base::recordSize);
    return false;
  }
  const uint8_t* record = buffer_.data() + begin_ + recordAt;
  const uint64_t recordOffset = offset + recordAt;
  entry.zeroWord = signedWord(record + base::zeroWordOffset);
  if (!readList(record + base::paramTypesOffset, entry.paramTypes, entry.paramCount)) {
    damage_ = Damage{DamageKind::paramTypesUnended, number, recordOffset + base::paramTypesOffset};
    return false;
  }
  if (!readList(record + base::needsOffset, entry.needs, entry.needCount)) {
    damage_ = Damage{DamageKind::needsUnended, number, recordOffset + base::needsOffset};
    return false;
  }
  entry.asmLength = base::wordAt(record + base::asmLengthOffset);
  if (topBitSet(entry.asmLength)) {
    damage_ = Damage{DamageKind::asmLengthTopBit, number, recordOffset + base::asmLengthOffset,
                     entry.asmLength};
    return false;
  }
  const size_t textAt = recordAt + base::recordSize;
  if (!ensure(textAt + entry.asmLength)) {
    damage_ = cutOff(DamageKind::cutInText, textAt, entry.asmLength);
    return false;
  }
  // ensure() may have moved the bytes: the views are taken last.
  const char* bytes = reinterpret_cast<const char*>(buffer_.data() + begin_);
  entry.number = number;
  entry.offset = offset;
  entry.name = std::string_view(bytes + nameAt, nameLength);
  entry.asmText = std::string_view(bytes + textAt, entry.asmLength);
  begin_ += textAt + entry.asmLength;
  entriesRead_ = number;
  return true;
}

}  // namespace dump
