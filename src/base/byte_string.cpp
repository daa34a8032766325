/*
 * Grows, moves and edits a ByteString in place, and builds new strings from old ones. The bytes
 * sit in the inline buffer or in a heap block, and bytes_ alone tells which. Appends without room
 * go through appendGrowing to grow, while keep shortens within the room held. A string joins the
 * active run's count on becoming non-empty and leaves it when emptied, so code that changes
 * length_ to or from 0 must settle the count too.
 */
#include "base/byte_string.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace base {

namespace {

void checkLength(size_t length, const Caller& caller) {
  if (length > static_cast<size_t>(maxStringLength)) raiseFailure(codeTooLong, caller);
}

}  // namespace

// Takes the larger of the need and twice the capacity: from 40, a need of 41 gives 80 and a need
// of 100 gives 100. The cap would leave the block too small for a need above maxStringLength, so
// callers check the length first.
void ByteString::grow(size_t needed, const Caller& caller) {
  size_t capacity = std::max<size_t>(needed, 2u * capacity_);
  capacity = std::min<size_t>(capacity, static_cast<size_t>(maxStringLength));
  char* block = new (std::nothrow) char[capacity];
  if (block == nullptr) raiseFailure(codeNoMemory, caller);
  std::memcpy(block, bytes_, length_);
  // Comes after the copy, since it frees the block the bytes were read from.
  releaseBlock();
  bytes_ = block;
  capacity_ = static_cast<uint16_t>(capacity);
}

void ByteString::releaseBlock() noexcept {
  if (inBlock()) delete[] bytes_;
  bytes_ = inline_;
  capacity_ = inlineCapacity;
}

// Takes the other string's bytes and leaves it empty; the live count does
// not change, since one non-empty string only moves.
void ByteString::takeOver(ByteString& other) noexcept {
  if (other.inBlock()) {
    bytes_ = other.bytes_;
    capacity_ = other.capacity_;
  } else {
    // The whole inline buffer: a copy of fixed size costs less than one of
    // the exact length.
    std::memcpy(inline_, other.inline_, inlineCapacity);
  }
  length_ = other.length_;
  counted_ = other.counted_;
  // The count moves with the bytes; left set, the other's destructor would give it back a second
  // time.
  other.counted_ = false;
  other.bytes_ = other.inline_;
  other.capacity_ = inlineCapacity;
  other.length_ = 0;
}

ByteString::ByteString(ByteString&& other) noexcept { takeOver(other); }

void ByteString::assign(std::string_view bytes, const Caller& caller) {
  if (bytes.data() >= bytes_ && bytes.data() < bytes_ + length_) {  // a part of its own bytes
    // Emptying first would set length_ to 0, and the append could no longer recognise its own
    // bytes. Assigning the "cde" inside "abcdef" becomes keep(2, 3).
    keep(static_cast<size_t>(bytes.data() - bytes_), bytes.size());
    return;
  }
  keep(0, 0);
  append(bytes, caller);
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
  if (this == &other) return *this;
  // takeOver needs an uncounted string on its inline buffer: it overwrites counted_, and sets
  // bytes_ only when the other has a block.
  giveRoom();
  releaseBlock();
  takeOver(other);
  return *this;
}

void ByteString::appendGrowing(std::string_view more, const Caller& caller) {
  checkLength(static_cast<size_t>(length_) + more.size(), caller);
  if (more.empty()) return;
  const bool wasEmpty = empty();
  if (wasEmpty) takeRoom(caller);
  // The bytes to append may be this string's own: find them again after a
  // move to a larger block.
  const bool own = more.data() >= bytes_ && more.data() < bytes_ + length_;
  // Growing frees the old block, so an offset is saved, not a pointer. A full 40-byte string
  // appended to itself saves 0, grows to 80 and copies from the new block.
  const size_t ownOffset = own ? static_cast<size_t>(more.data() - bytes_) : 0;
  try {
    reserve(length_ + more.size(), caller);
  } catch (const RunError&) {
    if (wasEmpty) giveRoom();
    throw;
  }
  const char* from = own ? bytes_ + ownOffset : more.data();
  std::memcpy(bytes_ + length_, from, more.size());
  length_ = static_cast<uint16_t>(length_ + more.size());
}

void ByteString::keep(size_t offset, size_t count) {
  if (offset >= length_) count = 0;
  // Clamps to the end: length 5, offset 3 and count 10 keep 2 bytes.
  count = std::min(count, static_cast<size_t>(length_) - std::min<size_t>(offset, length_));
  if (count == 0) {
    giveRoom();
    length_ = 0;
    return;
  }
  std::memmove(bytes_, bytes_ + offset, count);
  length_ = static_cast<uint16_t>(count);
}

// The first differing byte decides, and the difference itself is returned: 0x81 against 'Z' gives
// 129 - 90 = 39. When one string begins the other, the shorter sorts first.
int compareStrings(const ByteString& a, const ByteString& b) {
  const size_t common = std::min(a.view().size(), b.view().size());
  for (size_t i = 0; i < common; ++i) {
    const int difference = a.byteAt(static_cast<int>(i)) - b.byteAt(static_cast<int>(i));
    if (difference != 0) return difference;
  }
  if (a.view().size() == b.view().size()) return 0;
  return a.view().size() < b.view().size() ? -1 : 1;
}

ByteString concat(const ByteString& a, const ByteString& b, const Caller& caller) {
  checkLength(a.view().size() + b.view().size(), caller);
  ByteString result(a.view(), caller);
  result.append(b, caller);
  return result;
}

namespace {

// The upper case of every byte: ASCII letters, and the accented lower-case
// letters of code page 437 that have an upper case there.
constexpr std::array<uint8_t, 256> upperCaseTable = [] {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<uint8_t>(byte);
  for (int byte = 'a'; byte <= 'z'; ++byte) table[byte] = static_cast<uint8_t>(byte - 'a' + 'A');
  table[0x81] = 0x9A;  // u umlaut
  table[0x82] = 0x90;  // e acute
  table[0x84] = 0x8E;  // a umlaut
  table[0x86] = 0x8F;  // a ring
  table[0x87] = 0x80;  // c cedilla
  table[0x94] = 0x99;  // o umlaut
  table[0xA4] = 0xA5;  // n tilde
  return table;
}();

}  // namespace

uint8_t upperCaseByte(uint8_t byte) { return upperCaseTable[byte]; }

// Only s is mapped, so word must already be in upper case: "if" matches "IF" but not "if".
bool upperCaseEquals(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (upperCaseTable[static_cast<uint8_t>(s[i])] != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

ByteString upperCase(const ByteString& s, const Caller& caller) {
  std::string bytes = withMemory(caller, [&] { return std::string(s.view()); });
  for (char& c : bytes) c = static_cast<char>(upperCaseByte(static_cast<uint8_t>(c)));
  return ByteString(bytes, caller);
}

ByteString trimLeft(const ByteString& s, const Caller& caller) {
  const std::string_view v = s.view();
  const size_t first = v.find_first_not_of(' ');
  return first == std::string_view::npos ? ByteString() : ByteString(v.substr(first), caller);
}

ByteString trimRight(const ByteString& s, const Caller& caller) {
  const std::string_view v = s.view();
  const size_t last = v.find_last_not_of(' ');
  return last == std::string_view::npos ? ByteString() : ByteString(v.substr(0, last + 1), caller);
}

ByteString leftOf(const ByteString& s, int count, const Caller& caller) {
  // Without this test the cast would turn -1 into a huge count, and the whole string would come
  // back.
  if (count < 0) raiseFailure(codeArgumentOutOfRange, caller);
  return ByteString(s.view().substr(0, static_cast<size_t>(count)), caller);
}

// Positions are 1-based and 0 means not found: "an" in "banana" from 3 is searched from index 2,
// found at index 3 and returned as 4. An empty pattern matches at start, but only within a
// non-empty s.
int16_t findFrom(int start, const ByteString& s, const ByteString& pattern, const Caller& caller) {
  if (start < 1) raiseFailure(codeArgumentOutOfRange, caller);
  if (s.empty() || start > s.length()) return 0;
  if (pattern.empty()) return static_cast<int16_t>(start);
  const size_t found = s.view().find(pattern.view(), static_cast<size_t>(start - 1));
  return found == std::string_view::npos ? 0 : static_cast<int16_t>(found + 1);
}

int16_t byteLength(const ByteString& s) { return s.length(); }

ByteString charOf(int code, const Caller& caller) { return charsOf({code}, caller); }

ByteString charsOf(std::initializer_list<int> codes, const Caller& caller) {
  std::string bytes;
  for (int code : codes) {
    if (code < 0 || code > 255) raiseFailure(codeArgumentOutOfRange, caller);
    bytes.push_back(static_cast<char>(code));
  }
  return ByteString(bytes, caller);
}

}  // namespace base
