// The table of open files: what a file number stands for while it is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/file_system.h"

namespace textio {

inline constexpr int maxFileNumber = 15;
inline constexpr int blockSize = 128;
inline constexpr int gatherSize = 256;

enum class Direction { free, input, output };

struct OpenFile {
  Direction direction = Direction::free;
  host::FileHandle handle = -1;
  // Input: the block buffer and where it stands in the file.
  // One byte more than a block: a CR is kept behind the valid bytes, so that
  // a scan for the bytes that end a field stops there without testing for
  // the end of the block at every byte.
  uint8_t block[blockSize + 1] = {};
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
};

// Part of the run's state: the files under their numbers and the buffer in
// which the reader gathers a field or line that crosses a block.
struct FileTable {
  OpenFile files[maxFileNumber + 1];
  uint8_t gather[gatherSize] = {};
  // The lock on the current directory, from the scan to the end of the run.
  std::optional<host::FileHandle> directoryLock;

  // Closes the file under a number; an output file is cut at its current
  // position first. A free number stays free.
  void close(host::FileSystem& fileSystem, OpenFile& file);
  // Every file, and the lock on the current directory.
  void closeAll(host::FileSystem& fileSystem);
};

}  // namespace textio
