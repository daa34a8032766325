// The table of open files: what a file number stands for while it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/file_system.h"

namespace textio {

inline constexpr int maxFileNumber = 15;
inline constexpr int blockSize = 128;
// Room behind a block's valid bytes: the CR that stops every search, and
// the rest of the sixteen bytes the vector search loads at a time.
inline constexpr int scanPadding = 16;
// The gathering buffer of a field or line that crosses blocks: more than the
// longest string, so that gathering stops a field that is too long (15)
// once this many bytes are gathered, before it reads any further block.
inline constexpr int gatherSize = 32768;

enum class Direction { free, input, output };

struct OpenFile {
  Direction direction = Direction::free;
  host::FileHandle handle = -1;
  // The file system makes its reads and writes as host::posixReadAt and
  // host::posixWrite do: asked once at the open, so that every request
  // after it is made inline.
  bool posixRequests = false;
  // Input: two block buffers used in turn, and where the current one stands
  // in the file. A refill goes into the other buffer, so that a field or
  // line handed out as a view into the current one stays valid across the
  // refill that looks for the LF behind its CR.
  // A CR is kept behind the valid bytes, so that a search for the bytes
  // that end a field or line stops there without testing for the end of
  // the block at every byte.
  uint8_t blocks[2][blockSize + scanPadding] = {};
  int current = 0;
  uint64_t blockOffset = 0;
  int validBytes = 0;
  int nextByte = 0;
  // Input: where the last field or line began, for a person told where a
  // read failed.
  uint64_t readStart = 0;
  // Output: the offset behind the last byte written.
  uint64_t position = 0;
  // The host path, named in what a person is told about a refused request.
  std::string path;

  uint8_t* block() { return blocks[current]; }
  const uint8_t* block() const { return blocks[current]; }
};

// Part of the run's state: the files under their numbers and the buffer in
// which the reader gathers a field or line that crosses a block.
struct FileTable {
  OpenFile files[maxFileNumber + 1];
  // Only the gathered bytes are ever read; the padding takes the rest of the
  // sixteen bytes the reader copies at a time.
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
