// The reader's window internals, for its own file (reader.cpp): the block
// reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/run_error.h"
#include "base/text_bytes.h"
#include "textio/file_requests.h"
#include "textio/file_table.h"

namespace textio::reading {

using namespace base::bytes;

// Moves the bytes from `keep` on to the front of the window, to make room
// for a block behind them; `keep` and the unread byte move with them. Once
// in some 250 blocks, out of line.
[[gnu::noinline]] void moveToFront(OpenFile& file, int& keep);

// The window has no room for the next block: reading it moves bytes to the
// front.
inline bool nextBlockMovesWindow(const OpenFile& file) {
  return file.validBytes + blockSize > windowSize;
}

// Reads the block of the file that follows the valid bytes, behind them: a
// read needs a byte that is not there yet. When the window has no room for
// it, the bytes from `keep` on (those of the field or line being read) move
// to its front first. The errno of a refused read, 0 otherwise.
[[gnu::always_inline]] inline int readBlockBehind(OpenFile& file, int& keep) {
  if (nextBlockMovesWindow(file)) moveToFront(file, keep);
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
  if (const int error = readBlockBehind(file, keep); error != 0) {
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

}  // namespace textio::reading
