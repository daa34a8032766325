// The one table of open files of a run, shared by the reader and the writer.
//
// Paths are the tool's DOS paths ("LIB\NAME.$$$", "COMMAND.DAT"); they are
// resolved on the run's file system. Every failure raises a RunError with
// the location of the caller and does not return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_string.h"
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
  // Output: the offset behind the last byte written.
  uint64_t position = 0;
};

// Part of the run's state: the files under their numbers and the buffer in
// which the reader gathers a field or line that crosses a block.
struct FileTable {
  OpenFile files[maxFileNumber + 1];
  uint8_t gather[gatherSize] = {};
};

// Closes a file of either direction; an output file is cut at its current
// position first. Nothing happens when the number is not open.
void closeFile(int fileNumber);
void closeAllFiles();

// Deletes exactly the one file the path names; 53 when it is missing.
void deleteFiles(const base::ByteString& path,
                 const base::Caller& caller = base::Caller::current());

// The names of the regular files (and links to one) in the directory the
// DOS path names, in the order the directory lists them; none when it is
// missing or no directory. Any other refusal raises its code.
std::vector<std::string> listRegularFiles(const base::ByteString& dosDirectory,
                                          const base::Caller& caller = base::Caller::current());

// For the reader and the writer.
namespace files {

FileTable& table();
host::FileSystem& fileSystem();
// The slot of the number; nullptr when it is not a file number.
OpenFile* slot(int fileNumber);
// The slot of a number that is not open; 52 for no file number, 55 when it
// is open.
OpenFile& freeSlot(int fileNumber, const base::Caller& caller);
// The upper-cased path; 64 for a bad name.
std::string checkedDosPath(const base::ByteString& path, const base::Caller& caller);
// The host path of a checked DOS path; the code of a refused lookup, or 76
// when a directory on the way is missing.
std::string resolvedHostPath(const std::string& dosPath, const base::Caller& caller);
void closeSlot(OpenFile& file);
[[noreturn]] void raiseSystemFailure(int error, const base::Caller& caller);

}  // namespace files

}  // namespace textio
