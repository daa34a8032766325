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
