// Text files: the one table of open files, the field and line reader and the
// unbuffered file writer.
//
// Paths are the tool's DOS paths ("LIB\NAME.$$$", "COMMAND.DAT"); they are
// resolved on the installed host::FileSystem. Every failure raises a
// RunError with the location of the caller and does not return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "host/file_system.h"
#include "textio/byte_string.h"

namespace textio {

inline constexpr int blockSize = 128;
inline constexpr int gatherSize = 256;

// Obtains the file table and the read and gathering buffers from the host's
// memory; false when it cannot. Must succeed before any file is opened.
bool obtainFileTable();
void releaseFileTable();

// Takes the exclusive lock on the current directory that keeps a second run
// there out, held until closeAllFiles: 70 when another run holds it. On a file
// system that keeps no locks the run goes on without one.
void lockWorkingDirectory(const Caller& caller = Caller::current());

void openInput(const ByteString& path, int fileNumber,
               host::LinkPolicy links = host::LinkPolicy::follow,
               const Caller& caller = Caller::current());
ByteString readField(int fileNumber, const Caller& caller = Caller::current());
ByteString readLine(int fileNumber, const Caller& caller = Caller::current());
bool atEnd(int fileNumber, const Caller& caller = Caller::current());

// A file open for input, as a person must be told where a read failed: its
// host path and the offset of the first byte of the last field (behind the
// spaces skipped) or line read from it, 0 before the first read.
struct ReadSite {
  std::string path;
  uint64_t start = 0;
};
// Nothing when the number names no file open for input.
std::optional<ReadSite> readSite(int fileNumber);
// The start alone, 0 when the number names no file open for input.
uint64_t readStart(int fileNumber);

// Closes a file of either direction; an output file is cut at its current
// position first. Nothing happens when the number is not open.
void closeFile(int fileNumber);

// Opens for writing, emptied: an existing file is cut to length 0, a missing
// one is created under the upper-cased name, with the permission bits of the
// file open under `permissionsOf` (host::defaultPermissions when it is
// noFile), less the umask.
inline constexpr int noFile = 0;
void openOutput(const ByteString& path, int fileNumber,
                host::LinkPolicy links = host::LinkPolicy::follow, int permissionsOf = noFile,
                const Caller& caller = Caller::current());
void writeString(int fileNumber, const ByteString& text, const Caller& caller = Caller::current());
void writeLineEnd(int fileNumber, const Caller& caller = Caller::current());
void writeWord(int fileNumber, int16_t value, const Caller& caller = Caller::current());
void writeBlock(int fileNumber, const uint8_t* bytes, size_t length,
                const Caller& caller = Caller::current());
// Closes every file and gives up the lock on the current directory.
void closeAllFiles();

// Deletes exactly the one file the path names; 53 when it is missing.
void deleteFiles(const ByteString& path, const Caller& caller = Caller::current());

}  // namespace textio
