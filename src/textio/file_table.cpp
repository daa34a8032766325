/*
 * Turns file numbers into slots, DOS paths into host paths, and refused system requests into
 * failures that carry a code, an errno and a path. A deletion checks the name's bytes, resolves
 * it, then asks the file system; a directory listing goes straight to the resolver without the
 * name check. The table, the resolver and the file system belong to the run, so nothing here keeps
 * state of its own.
 */
#include "textio/file_table.h"

#include <array>
#include <cerrno>
#include <cstdint>

#include "host/system_failure.h"
#include "textio/run.h"

namespace textio {

namespace files {

OpenFile& freeSlot(int fileNumber, const base::Caller& caller) {
  OpenFile* file = slot(fileNumber);
  if (file == nullptr) base::raiseFailure(base::codeNotOpen, caller);
  if (file->direction != Direction::free) base::raiseFailure(base::codeAlreadyOpen, caller);
  return *file;
}

// The path reaches the system never cut, so that a source's path and its
// copy's path cannot become one file. A NUL byte would cut it on its way to
// the system, so it is a bad name like "*" and "?". (Upper-casing, which the
// lookup does, changes none of these bytes.)
void checkDosPath(const base::ByteString& path, const base::Caller& caller) {
  static constexpr std::array<bool, 256> badBytes = [] {
    std::array<bool, 256> bytes{};
    for (const uint8_t byte : {'*', '?', '\0'}) bytes[byte] = true;
    return bytes;
  }();
  bool bad = path.empty();
  // The cast keeps the index in range where char is signed: byte 0xFF looks up entry 255, not -1.
  for (const char byte : path.view()) bad |= badBytes[static_cast<uint8_t>(byte)];
  if (bad) base::raiseFailure(base::codeBadFileName, caller);
}

const std::string& resolvedHostPath(std::string_view dosPath, const base::Caller& caller) {
  const host::ResolvedPath& resolved = run().paths.resolve(dosPath);
  if (resolved.error != 0) raiseSystemFailure(resolved.error, resolved.hostPath, caller);
  // The lookup reported no errno in this case, so ENOENT is supplied for the failure's detail.
  if (resolved.directoryMissing)
    base::raiseFailure(base::codePathNotFound, caller, {resolved.hostPath, {}, ENOENT});
  return resolved.hostPath;
}

void raiseSystemFailure(int error, const std::string& path, const base::Caller& caller) {
  base::raiseFailure(host::systemFailureCode(error), caller, {path, {}, error});
}

void raiseNotOpenHere(int fileNumber, const base::Caller& caller) {
  const OpenFile* file = slot(fileNumber);
  // Assumes the caller has already found the direction unsuitable: any open slot counts as the
  // wrong direction, while number 0 or a free slot counts as not open.
  const bool open = file != nullptr && file->direction != Direction::free;
  base::raiseFailure(open ? base::codeWrongDirection : base::codeNotOpen, caller);
}

}  // namespace files

void closeFile(int fileNumber) {
  if (OpenFile* file = files::slot(fileNumber)) files::table().close(files::fileSystem(), *file);
}

void closeAllFiles() { files::table().closeAll(files::fileSystem()); }

void deleteFiles(const base::ByteString& path, const base::Caller& caller) {
  files::checkDosPath(path, caller);
  const std::string& hostPath = files::resolvedHostPath(path.view(), caller);
  const int error = files::fileSystem().remove(hostPath);
  // Comes before the error test because the raise does not return; the resolver is therefore told
  // even when the removal was refused.
  run().paths.noteEntryRemoved(hostPath);
  if (error != 0) files::raiseSystemFailure(error, hostPath, caller);
}

std::vector<host::DirectoryEntry> listDirectory(const base::ByteString& dosDirectory,
                                                const base::Caller& caller) {
  const host::ResolvedPath& directory = run().paths.resolve(dosDirectory.view());
  if (directory.error != 0) files::raiseSystemFailure(directory.error, directory.hostPath, caller);
  std::vector<host::DirectoryEntry> entries;
  // A directory missing on the way becomes ENOENT without a system request, so it takes the same
  // empty-result exit as one that vanished after the lookup.
  const int error = directory.directoryMissing
                        ? ENOENT
                        : files::fileSystem().listDirectory(directory.hostPath, true, entries);
  if (error == ENOENT || error == ENOTDIR) return {};
  if (error != 0) files::raiseSystemFailure(error, directory.hostPath, caller);
  return entries;
}

void lockWorkingDirectory(const base::Caller& caller) {
  FileTable& table = files::table();
  // A lock already held makes a repeated call do nothing.
  if (table.directoryLock) return;
  const host::IoResult locked = files::fileSystem().lockDirectory(".");
  // directoryLock stays empty here, so a later call asks again.
  if (locked.error == ENOLCK || locked.error == EOPNOTSUPP) return;
  if (locked.error != 0) files::raiseSystemFailure(locked.error, ".", caller);
  table.directoryLock = static_cast<host::FileHandle>(locked.value);
}

}  // namespace textio
