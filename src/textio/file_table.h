// The one table of open files of a run, shared by the reader and the writer.
//
// Paths are the tool's DOS paths ("LIB\NAME.$$$", "COMMAND.DAT"); they are
// resolved on the run's file system. Every failure raises a RunError with
// the location of the caller and does not return.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_string.h"
#include "host/file_system.h"
#include "host/posix_requests.h"
#include "textio/open_file.h"
#include "textio/run.h"

namespace textio {

// Closes a file of either direction; an output file is cut at its current
// position first. Nothing happens when the number is not open.
void closeFile(int fileNumber);
// Closes every file and gives up the lock on the current directory.
void closeAllFiles();

// Deletes exactly the one file the path names; 53 when it is missing.
void deleteFiles(const base::ByteString& path,
                 const base::Caller& caller = base::Caller::current());

// The entries of the directory the DOS path names, with their types, in the
// order the directory lists them; none when it is missing or no directory.
// Any other refusal raises its code.
std::vector<host::DirectoryEntry> listDirectory(
    const base::ByteString& dosDirectory, const base::Caller& caller = base::Caller::current());

// Takes the exclusive lock on the current directory that keeps a second run
// there out, held until closeAllFiles: 70 when another run holds it. On a file
// system that keeps no locks the run goes on without one.
void lockWorkingDirectory(const base::Caller& caller = base::Caller::current());

// For the reader and the writer.
namespace files {

inline FileTable& table() { return run().fileTable; }
inline host::FileSystem& fileSystem() { return *run().host.files; }
// A file's read and write requests: inline on the POSIX host, through the
// interface on any other file system (a test's).
[[gnu::always_inline]] inline host::IoResult readAt(const OpenFile& file, uint64_t offset,
                                                    uint8_t* into, size_t count) {
  if (file.posixRequests) return host::posixReadAt(file.handle, offset, into, count);
  return fileSystem().readAt(file.handle, offset, into, count);
}
// A write that the system takes whole: true. Otherwise false, with the
// refusal or the bytes it took in `written`.
[[gnu::always_inline]] inline bool writeWhole(const OpenFile& file, const uint8_t* bytes,
                                              size_t count, host::IoResult& written) {
  if (file.posixRequests) return host::posixWriteWhole(file.handle, bytes, count, written);
  written = fileSystem().write(file.handle, bytes, count);
  return written.error == 0 && static_cast<size_t>(written.value) >= count;
}
// The slot of the number; nullptr when it is not a file number.
inline OpenFile* slot(int fileNumber) {
  if (fileNumber < 1 || fileNumber > maxFileNumber) return nullptr;
  return &table().files[fileNumber];
}
// The slot of a number that is not open; 52 for no file number, 55 when it
// is open.
OpenFile& freeSlot(int fileNumber, const base::Caller& caller);
// 64 for a bad name.
void checkDosPath(const base::ByteString& path, const base::Caller& caller);
// The host path of a checked DOS path, upper-cased where no entry is found
// ignoring case; the code of a refused lookup, or 76 when a directory on the
// way is missing. It is the resolver's, and holds until the next lookup.
const std::string& resolvedHostPath(std::string_view dosPath, const base::Caller& caller);
// The code of a refused request, with its errno and the path it named.
[[noreturn]] void raiseSystemFailure(int error, const std::string& path,
                                     const base::Caller& caller);
// A number that is not open in the direction an operation needs: 52 when no
// file is open under it, 54 when it is open in the other direction.
[[noreturn]] void raiseNotOpenHere(int fileNumber, const base::Caller& caller);

}  // namespace files

}  // namespace textio
