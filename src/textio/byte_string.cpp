/*
 * Holds byte strings under two limits, one on the length of a string and one on how many non-empty
 * strings exist at once. Construction, assignment, append and destruction keep a shared count in
 * step with whether each string holds bytes; the free functions build their results through those
 * members, so they obey the same limits. Positions are counted from 1, and failures are raised
 * with a numeric code at the caller's location.
 */
#include "textio/byte_string.h"

#include <algorithm>
#include <new>

namespace textio {

namespace {

// Strings that hold at least one byte; an empty string takes no place. Each change between empty
// and non-empty must adjust this exactly once.
int liveStrings = 0;

// A length equal to maxStringLength still passes. The comparison is made in size_t, so a large sum
// is not narrowed first.
void checkLength(size_t length, const Caller& caller) {
  if (length > static_cast<size_t>(maxStringLength)) raiseFailure(15, caller);
}

}  // namespace

int ByteString::liveCount() { return liveStrings; }

// Tests before counting, so a refusal with 14 leaves the count as it was.
void ByteString::takeRoom(const Caller& caller) {
  if (liveStrings >= maxLiveStrings) raiseFailure(14, caller);
  ++liveStrings;
}

// Replaces the held bytes, keeping the live count right.
void ByteString::assignBytes(std::string&& bytes, const Caller& caller) {
  // Room is taken before the bytes move, so a refusal leaves the old value in place. Going from
  // non-empty to non-empty changes no count.
  if (bytes_.empty() && !bytes.empty()) takeRoom(caller);
  if (!bytes_.empty() && bytes.empty()) --liveStrings;
  bytes_ = std::move(bytes);
}

ByteString::ByteString(std::string_view bytes, const Caller& caller) {
  checkLength(bytes.size(), caller);
  if (bytes.empty()) return;
  takeRoom(caller);
  try {
    bytes_.assign(bytes);
  } catch (const std::bad_alloc&) {
    // The destructor does not run for an object whose constructor throws, so the place is given
    // back here.
    --liveStrings;
    raiseFailure(7, caller);
  }
}

ByteString::ByteString(const ByteString& other) : ByteString(other.view(), Caller::current()) {}

ByteString::ByteString(ByteString&& other) noexcept : bytes_(std::move(other.bytes_)) {
  // The place in the count travels with the bytes. A moved-from std::string has unspecified
  // contents, and without the clear both destructors could count down.
  other.bytes_.clear();
}

ByteString& ByteString::operator=(const ByteString& other) {
  if (this != &other) {
    try {
      // Copying first means that running out of memory leaves the target unchanged.
      std::string copy(other.bytes_);
      assignBytes(std::move(copy), Caller::current());
    } catch (const std::bad_alloc&) {
      raiseFailure(7, Caller::current());
    }
  }
  return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
  if (this != &other) {
    // Only the target's old place is given up; the source's place passes over with its bytes.
    if (!bytes_.empty()) --liveStrings;
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

ByteString::~ByteString() {
  if (!bytes_.empty()) --liveStrings;
}

void ByteString::append(std::string_view more, const Caller& caller) {
  checkLength(bytes_.size() + more.size(), caller);
  if (more.empty()) return;
  if (bytes_.empty()) takeRoom(caller);
  try {
    bytes_.append(more);
  } catch (const std::bad_alloc&) {
    // A failed append leaves bytes_ as it was, so empty here means that this call took the place.
    if (bytes_.empty()) --liveStrings;
    raiseFailure(7, caller);
  }
}

// The first differing byte decides; after an equal common part the shorter string comes first.
// "AB" against "ABC" gives -1.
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
  // The total is checked before the first copy, so an overlong result fails without taking a
  // place.
  checkLength(a.view().size() + b.view().size(), caller);
  ByteString result(a.view(), caller);
  result.append(b, caller);
  return result;
}

uint8_t upperCaseByte(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 'a' + 'A');
  switch (byte) {
    case 0x81: return 0x9A;  // u umlaut
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a umlaut
    case 0x86: return 0x8F;  // a ring
    case 0x87: return 0x80;  // c cedilla
    case 0x94: return 0x99;  // o umlaut
    case 0xA4: return 0xA5;  // n tilde
    default: return byte;
  }
}

// Only `s` is upper-cased, so `word` must be given in upper case: "lib" matches "LIB", but nothing
// matches "lib".
bool upperCaseEquals(const ByteString& s, const ByteString& word) {
  if (s.length() != word.length()) return false;
  for (int i = 0; i < s.length(); ++i) {
    if (upperCaseByte(s.byteAt(i)) != word.byteAt(i)) return false;
  }
  return true;
}

ByteString upperCase(const ByteString& s, const Caller& caller) {
  std::string bytes(s.view());
  for (char& c : bytes) c = static_cast<char>(upperCaseByte(static_cast<uint8_t>(c)));
  return ByteString(bytes, caller);
}

ByteString trimLeft(const ByteString& s, const Caller& caller) {
  const std::string_view v = s.view();
  const size_t first = v.find_first_not_of(' ');
  // An empty or all-space string has no first byte to keep and gives an empty string.
  return first == std::string_view::npos ? ByteString() : ByteString(v.substr(first), caller);
}

ByteString trimRight(const ByteString& s, const Caller& caller) {
  const std::string_view v = s.view();
  const size_t last = v.find_last_not_of(' ');
  return last == std::string_view::npos ? ByteString() : ByteString(v.substr(0, last + 1), caller);
}

ByteString leftOf(const ByteString& s, int count, const Caller& caller) {
  if (count < 0) raiseFailure(5, caller);
  // substr stops at the end, so a count of 5 on "ABC" gives all of "ABC".
  return ByteString(s.view().substr(0, static_cast<size_t>(count)), caller);
}

// The result counts from 1, with 0 for not found. Looking for "B" in "ABAB" from 3 searches from
// index 2, finds index 3 and returns 4. An empty pattern is found at `start` itself, provided
// `start` lies within the string.
int16_t findFrom(int start, const ByteString& s, const ByteString& pattern, const Caller& caller) {
  if (start < 1) raiseFailure(5, caller);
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
    if (code < 0 || code > 255) raiseFailure(5, caller);
    bytes.push_back(static_cast<char>(code));
  }
  return ByteString(bytes, caller);
}

}  // namespace textio
