// The reader's window internals, for its own files (reader.cpp and
// plain_fields.cpp): the block reads, and the rules of a field, each
// written once, which the field-by-field reader and the paths that read a
// field in the window in place both take.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/run_error.h"
#include "base/text_bytes.h"
#include "textio/byte_search.h"
#include "textio/file_requests.h"
#include "textio/file_table.h"

namespace textio::reading {

using namespace base::bytes;

// Moves the bytes from `keep` on to the front of the window, to make room
// for a block after them; the unread byte moves with them. Once in some 250
// blocks, out of line; `keep` is passed by value, so that the block reads
// can keep it in a register.
[[gnu::noinline]] void moveToFront(OpenFile& file, int keep);

// The window has no room for the next block: reading it moves bytes to the
// front.
inline bool nextBlockMovesWindow(const OpenFile& file) {
  return file.validBytes + blockSize > windowSize;
}

// Reads the block of the file that follows the valid bytes, after them: a
// read needs a byte that is not there yet. When the window has no room for
// it, the bytes from `keep` on (those of the field or line being read) move
// to its front first. The errno of a refused read, 0 otherwise.
[[gnu::always_inline]] inline int readFollowingBlock(OpenFile& file, int& keep) {
  if (nextBlockMovesWindow(file)) {
    moveToFront(file, keep);
    keep = 0;
  }
  uint8_t* into = file.window + file.validBytes;
  const uint64_t at = file.offsetAt(file.validBytes);
  const host::IoResult read = files::readAt(file, at, into, blockSize);
  if (read.error == 0) file.validBytes += static_cast<int>(read.value);
  file.window[file.validBytes] = carriageReturn;
  return read.error;
}

// The system's code for a refused read of the file.
[[noreturn, gnu::cold, gnu::noinline]] void raiseRefusedRead(const OpenFile& file, int error,
                                                             base::Caller caller);

// The same, raising the code of a refused read; false at the physical end
// of the file.
[[gnu::always_inline]] inline bool readNextBlock(OpenFile& file, int& keep,
                                                 const base::Caller& caller) {
  if (const int error = readFollowingBlock(file, keep); error != 0) {
    raiseRefusedRead(file, error, caller);
  }
  return file.nextByte < file.validBytes;
}

// readBlockForLine (reader_inline.h), inline.
[[gnu::always_inline]] inline bool blockForLine(OpenFile& file, int start, int stop,
                                                std::string_view& line,
                                                const base::Caller& caller) {
  const int length = stop - start;
  file.nextByte = file.validBytes;
  if (readNextBlock(file, start, caller)) {
    file.nextByte = start;
    return true;
  }
  line = {reinterpret_cast<const char*>(file.window + start), static_cast<size_t>(length)};
  return false;
}

// A field or line in the window: the index of its first byte and its length.
inline std::string_view windowBytes(const OpenFile& file, int start, int length) {
  return {reinterpret_cast<const char*>(file.window + start), static_cast<size_t>(length)};
}

// The offset in the file of a byte in the window.
inline uint64_t offsetOf(const OpenFile& file, const uint8_t* byte) {
  return file.offsetAt(static_cast<int>(byte - file.window));
}

// nextField once the spaces before the field are skipped, out of line.
[[gnu::noinline]] std::string_view readFieldAfterSpaces(OpenFile& file, base::Caller caller);

// The rules of a field. Each reads its bytes through `Bytes`: `have()`,
// false where no byte is left; `peek()`, the next byte; `skip()`, which
// takes it. The field-by-field reader reads a further block where none is
// left (FileBytes); a path that reads in the window in place gives up there
// (WindowBytes), for the field-by-field reader to take the field.

// The file's bytes from the unread byte on: a block is read where none is
// left, the bytes from `keep` on kept in the window.
struct FileBytes {
  OpenFile& file;
  int& keep;
  const base::Caller& caller;

  [[gnu::always_inline]] bool have() {
    return file.nextByte < file.validBytes || readNextBlock(file, keep, caller);
  }
  uint8_t peek() const { return file.window[file.nextByte]; }
  void skip() { ++file.nextByte; }
};

// The window's valid bytes from `at` on, and none after them.
struct WindowBytes {
  const uint8_t* at;
  const uint8_t* end;

  bool have() const { return at != end; }
  uint8_t peek() const { return *at; }
  void skip() { ++at; }
};

// What follows a CR that ends a field or line: one LF, which goes with it.
// False when no byte was left to tell.
template <class Bytes>
[[gnu::always_inline]] inline bool passFeedAfterReturn(Bytes& bytes) {
  if (!bytes.have()) return false;
  if (bytes.peek() == lineFeed) bytes.skip();
  return true;
}

// What ends a field at the byte it stopped at: a comma, or a CR and what
// follows it, is taken; a Ctrl-Z stays unread, for the end of the text.
template <class Bytes>
[[gnu::always_inline]] inline bool passFieldEnd(Bytes& bytes) {
  const uint8_t byte = bytes.peek();
  if (byte == endOfText) return true;
  bytes.skip();
  return byte != carriageReturn || passFeedAfterReturn(bytes);
}

// What follows the closing quote of a quoted field: spaces, TABs and LFs
// are skipped; then a comma, or a CR and what follows it, is taken, and any
// other byte begins the next field. False when no byte was left to tell.
template <class Bytes>
[[gnu::always_inline]] inline bool passAfterClosingQuote(Bytes& bytes) {
  for (;; bytes.skip()) {
    if (!bytes.have()) return false;
    const uint8_t byte = bytes.peek();
    if (byte != space && byte != tab && byte != lineFeed) break;
  }
  const uint8_t byte = bytes.peek();
  return (byte != comma && byte != carriageReturn) || passFieldEnd(bytes);
}

// What an unquoted field drops: its LFs and TABs; the field goes on after
// them.
inline bool droppedInField(uint8_t byte) { return byte == lineFeed || byte == tab; }

// The first byte from `at` on that ends an unquoted field (a comma, a CR, a
// Ctrl-Z) or that it drops; the CR after the valid bytes stops it too.
inline const uint8_t* fieldStop(const uint8_t* at) {
  return scan::firstOf<comma, carriageReturn, endOfText, lineFeed, tab>(at);
}

// The closing quote of a quoted field whose bytes begin at `content`,
// nullptr when none lies before `end`.
inline const uint8_t* closingQuote(const uint8_t* content, const uint8_t* end) {
  return static_cast<const uint8_t*>(
      std::memchr(content, quote, static_cast<size_t>(end - content)));
}

}  // namespace textio::reading
