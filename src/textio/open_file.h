// The table of open files: what a file number stands for while it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/file_system.h"

namespace textio {

inline constexpr int maxFileNumber = 15;
inline constexpr int blockSize = 128;
// Room after a window's valid bytes: the CR that stops every search, and
// the rest of the bytes the vector searches load at a time (up to 34 from
// that CR on, for the wide run of lines; 33 for a run of plain fields).
inline constexpr int scanPadding = 48;
// The gathering buffer of a field that holds bytes to drop: more than the
// longest string, so that reading stops a field or line that is too long
// (15) once this many of its bytes are taken, before it reads any further
// block.
inline constexpr int gatherSize = 32768;
// A file's window: the longest field or line that may still be read, and
// the block that follows it.
inline constexpr int windowSize = gatherSize + blockSize;
inline constexpr int windowBufferSize = windowSize + scanPadding;

enum class Direction { free, input, output };

struct OpenFile {
  Direction direction = Direction::free;
  host::FileHandle handle = -1;
  // The file system makes its reads and writes as host::posixReadAt and
  // host::posixWrite do: asked once at the open, so that every request
  // after it is made inline.
  bool posixRequests = false;
  // Input: the window onto the file, whose first byte lies at
  // windowOffset in the file, and its valid and unread bytes. Blocks are
  // read in turn after the valid bytes, so that a field or line that
  // crosses blocks lies in one piece and is handed out as a view; when the
  // window is full, the bytes still needed move to its front. A CR is kept
  // after the valid bytes, so that a search for the bytes that end a field
  // or line stops there without testing for the end at every byte.
  uint8_t* window = nullptr;
  uint64_t windowOffset = 0;
  int validBytes = 0;
  int nextByte = 0;
  // Input: where the last field or line began, for a person told where a
  // read failed.
  uint64_t readStart = 0;
  // Output: the offset after the last byte written.
  uint64_t position = 0;
  // Output to a file system that takes gathered writes: the bytes of lines
  // waiting in the window to be written (position counts them); -1 for a
  // file whose every request is made as it comes.
  int gathered = -1;
  // The host path, named in what a person is told about a refused request.
  std::string path;

  // The offset in the file of the byte at an index of the window.
  uint64_t offsetAt(int index) const { return windowOffset + static_cast<uint64_t>(index); }
};

// Part of the run's state: the files under their numbers, their windows,
// and the buffer in which the reader gathers a field with bytes to drop.
struct FileTable {
  OpenFile files[maxFileNumber + 1];
  // The window of each number, by number less one: obtained with the run,
  // like every buffer of it, and left uninitialised, so that a run touches
  // only the windows of the numbers it reads. Only the valid bytes of a
  // window and the gathered bytes are ever read; the padding takes the rest
  // of the bytes the reader loads and copies at a time.
  uint8_t windows[maxFileNumber][windowBufferSize];
  uint8_t gather[gatherSize + scanPadding];
  // The lock on the current directory, from the scan to the end of the run.
  std::optional<host::FileHandle> directoryLock;

  // Closes the file under a number; an output file is cut at its current
  // position first. A free number stays free.
  void close(host::FileSystem& fileSystem, OpenFile& file);
  // Every file, and the lock on the current directory.
  void closeAll(host::FileSystem& fileSystem);
};

}  // namespace textio
