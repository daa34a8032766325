// ByteString: the string value of the whole tool.
//
// 0 to maxStringLength bytes of code page 437 text, any byte value allowed
// (NUL included), length held beside the bytes, value semantics. Positions
// are 1-based. The active run counts the live non-empty strings made in it
// and refuses a 30,720th with code 14; a string made outside any run is not
// counted.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/run_base.h"
#include "base/run_error.h"

namespace base {

inline constexpr int16_t maxStringLength = 32750;
inline constexpr int maxLiveStrings = 30719;

class ByteString {
 public:
  ByteString() = default;
  // A string of the given bytes; 15 when they are too many.
  ByteString(std::string_view bytes, const Caller& caller = Caller::current());
  ByteString(const char* text, const Caller& caller = Caller::current())
      : ByteString(std::string_view(text), caller) {}
  // A copy can fail (7, 14) like any other operation, so it is asked for by
  // name and located at its caller: there is no implicit copy.
  ByteString(const ByteString& other) = delete;
  ByteString& operator=(const ByteString& other) = delete;
  [[nodiscard]] ByteString copy(const Caller& caller = Caller::current()) const {
    return ByteString(view(), caller);
  }
  // Makes this string hold the other's bytes, reusing its own room.
  void assign(std::string_view bytes, const Caller& caller = Caller::current());
  ByteString(ByteString&& other) noexcept;
  ByteString& operator=(ByteString&& other) noexcept;
  ~ByteString() {
    giveRoom();
    if (inBlock()) delete[] bytes_;
  }

  int16_t length() const { return static_cast<int16_t>(length_); }
  // The bytes that can be appended in the room the string has: such an
  // append to a non-empty string cannot fail.
  size_t spareRoom() const { return static_cast<size_t>(capacity_ - length_); }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {bytes_, length_}; }
  // The bytes where a view of bytes is asked for: the reader's fields and
  // the strings the tool keeps compare and write alike.
  operator std::string_view() const { return view(); }
  const char* data() const { return bytes_; }
  // The byte at 0-based index i.
  uint8_t byteAt(int i) const { return static_cast<uint8_t>(bytes_[i]); }

  // Appends in place: the same result as concat, without copying the
  // string already held, so growing a text line by line costs linear time.
  void append(std::string_view more, const Caller& caller = Caller::current());
  void append(const ByteString& more, const Caller& caller = Caller::current()) {
    append(more.view(), caller);
  }

  // Keeps only the `count` bytes from 0-based `offset` on, in place: what
  // leftOf and the trims give, without a new string.
  void keep(size_t offset, size_t count);

  bool operator==(const ByteString& other) const { return view() == other.view(); }

  // The number of live non-empty strings made in the active run.
  static int liveCount() {
    const RunBase* run = activeRunBase();
    return run == nullptr ? 0 : run->liveStrings();
  }

 private:
  // Most fields and lines fit in the string itself, so making one costs no
  // allocation; longer ones move to a block of their own.
  static constexpr uint16_t inlineCapacity = 40;

  // Counts the string, as it becomes non-empty, against the active run.
  void takeRoom(const Caller& caller) {
    RunBase* run = activeRunBase();
    if (run == nullptr) return;
    if (run->liveStrings_ >= maxLiveStrings) raiseFailure(codeTooManyStrings, caller);
    ++run->liveStrings_;
    counted_ = true;
  }
  // The other way, as the string becomes empty or goes.
  void giveRoom() noexcept {
    if (!counted_) return;
    counted_ = false;
    if (RunBase* run = activeRunBase()) --run->liveStrings_;
  }
  // Room for `needed` bytes, keeping those held; 7 when none can be had.
  void reserve(size_t needed, const Caller& caller) {
    if (needed > capacity_) grow(needed, caller);
  }
  void grow(size_t needed, const Caller& caller);
  void takeOver(ByteString& other) noexcept;
  // Every append the inline case does not take: an empty string, one that
  // must grow, or nothing to append.
  void appendGrowing(std::string_view more, const Caller& caller);
  void releaseBlock() noexcept;
  bool inBlock() const { return bytes_ != inline_; }

  char* bytes_ = inline_;
  uint16_t length_ = 0;
  uint16_t capacity_ = inlineCapacity;
  bool counted_ = false;  // counted against the active run
  char inline_[inlineCapacity];
};

// Exact byte order: negative, 0 or positive, bytes compared unsigned.
int compareStrings(const ByteString& a, const ByteString& b);
ByteString concat(const ByteString& a, const ByteString& b,
                  const Caller& caller = Caller::current());
ByteString upperCase(const ByteString& s, const Caller& caller = Caller::current());
ByteString trimLeft(const ByteString& s, const Caller& caller = Caller::current());
ByteString trimRight(const ByteString& s, const Caller& caller = Caller::current());
ByteString leftOf(const ByteString& s, int count, const Caller& caller = Caller::current());
int16_t findFrom(int start, const ByteString& s, const ByteString& pattern,
                 const Caller& caller = Caller::current());
int16_t byteLength(const ByteString& s);
ByteString charOf(int code, const Caller& caller = Caller::current());
ByteString charsOf(std::initializer_list<int> codes, const Caller& caller = Caller::current());

// The upper-case form of one byte, as upperCase maps it.
uint8_t upperCaseByte(uint8_t byte);

namespace detail {

// Copies a few bytes with no call: a load of `width` bytes from each end,
// then both stores, for width <= count <= 2 * width.
template <size_t width>
inline void copyEnds(char* to, const char* from, size_t count) {
  char head[width];
  char tail[width];
  std::memcpy(head, from, width);
  std::memcpy(tail, from + count - width, width);
  std::memcpy(to, head, width);
  std::memcpy(to + count - width, tail, width);
}

// memcpy for count >= 1: the short runs an assembly text grows by (a line,
// a line end) are copied inline.
inline void copyBytes(char* to, const char* from, size_t count) {
  if (count > 32) {
    std::memcpy(to, from, count);
  } else if (count >= 16) {
    copyEnds<16>(to, from, count);
  } else if (count >= 8) {
    copyEnds<8>(to, from, count);
  } else if (count >= 4) {
    copyEnds<4>(to, from, count);
  } else if (count >= 2) {
    copyEnds<2>(to, from, count);
  } else {
    to[0] = from[0];
  }
}

}  // namespace detail

// The common case inline: bytes appended to a non-empty string that has
// room for them. Its length then stays within the capacity, which never
// exceeds the longest string, and bytes of its own stay where they are.
inline void ByteString::append(std::string_view more, const Caller& caller) {
  if (length_ != 0 && !more.empty() && more.size() <= static_cast<size_t>(capacity_ - length_)) {
    detail::copyBytes(bytes_ + length_, more.data(), more.size());
    length_ = static_cast<uint16_t>(length_ + more.size());
    return;
  }
  appendGrowing(more, caller);
}

// compareStrings(upperCase(s), word) == 0, without making the upper-cased
// copy: the keyword tests of the passes.
bool upperCaseEquals(std::string_view s, std::string_view word);

// The common case inline: most strings the reader makes are short.
inline ByteString::ByteString(std::string_view bytes, const Caller& caller) {
  if (bytes.empty()) return;
  if (bytes.size() > static_cast<size_t>(maxStringLength)) raiseFailure(codeTooLong, caller);
  takeRoom(caller);
  if (bytes.size() > capacity_) {
    try {
      grow(bytes.size(), caller);
    } catch (const RunError&) {
      giveRoom();
      throw;
    }
  }
  std::memcpy(bytes_, bytes.data(), bytes.size());
  length_ = static_cast<uint16_t>(bytes.size());
}

}  // namespace base
