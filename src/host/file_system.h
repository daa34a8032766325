// The host's file system, behind a small interface so that tests can put an
// in-memory or fault-injecting one in its place.
//
// Paths here are host paths, already resolved from the tool's DOS paths.
// Every operation reports a refusal as an errno value (0 for success), or
// one of the refusals below that no errno names; a call interrupted by a
// signal is retried by the implementation, never reported.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using FileHandle = int;

struct DirectoryEntry {
  std::string name;
  bool regularFile = false;  // a regular file, or a link to one
  // The refusal of the entry's status when types were asked for, 0 when it
  // was read or the entry is not there (ENOENT, ELOOP, ENOTDIR: gone, or a
  // broken link); regularFile is false then.
  int statusError = 0;
};

// Refusals that no errno names, answered like one by an open under
// LinkPolicy::refuse: a FIFO, device, directory or socket at the path, and a
// regular file that another hard link leads to as well.
inline constexpr int notRegularFile = -1;
inline constexpr int otherHardLink = -2;

struct IoResult {
  int64_t value = 0;  // a handle, a byte count or permission bits
  int error = 0;      // errno, 0 on success
};

enum class LinkPolicy {
  follow,  // an ordinary path: a link the user made is followed
  // No symbolic link is followed, and only a regular file with no other hard
  // link is accepted: a file the tool makes and removes itself, which must
  // never lead to a file elsewhere. Anything else is refused with ELOOP (a
  // link), notRegularFile or otherHardLink.
  refuse,
};

// The permission bits of a file created without a model: read and write for
// all, less the umask.
inline constexpr uint32_t defaultPermissions = 0666;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entries of a directory ("." for the current one), in the order the
  // directory enumerates them; "." and ".." left out. regularFile is filled
  // only when withTypes is set.
  virtual int listDirectory(const std::string& directory, bool withTypes,
                            std::vector<DirectoryEntry>& entries) = 0;
  // Takes an exclusive lock on the directory without waiting and without
  // making a file: a handle that holds it until it is closed. EAGAIN when
  // another holder has it; ENOLCK or EOPNOTSUPP when the file system keeps no
  // locks.
  virtual IoResult lockDirectory(const std::string& directory) = 0;
  // 0 when an entry of that exact name exists (a link is not followed),
  // ENOENT or another errno otherwise.
  virtual int probe(const std::string& path) = 0;

  virtual IoResult openRead(const std::string& path, LinkPolicy links) = 0;
  // Opens for writing only; with create, a missing file is created with the
  // permission bits given, less the umask.
  virtual IoResult openWrite(const std::string& path, bool create, LinkPolicy links,
                             uint32_t permissions) = 0;
  // The permission bits (rwx for owner, group and others) of an open file.
  virtual IoResult permissions(FileHandle file) = 0;
  // The length in bytes of an open file.
  virtual IoResult size(FileHandle file) = 0;
  virtual IoResult readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) = 0;
  // One write request at the file's current position.
  virtual IoResult write(FileHandle file, const uint8_t* bytes, size_t count) = 0;
  // True when the file system takes many small writes better as one: the
  // writer then gathers the lines written to a file (writeLine) and writes
  // them a window at a time, so that a refusal comes at a later write or
  // at the file's end. The build's file systems take every request as it is
  // made.
  virtual bool takesGatheredWrites() const { return false; }
  virtual int truncate(FileHandle file, uint64_t length) = 0;
  // True when readAt and write are exactly host::posixReadAt and
  // host::posixWrite (posix_requests.h): the reader and the writer then make
  // them inline. A test's file system keeps the default and is called
  // through the interface.
  virtual bool makesPosixRequests() const { return false; }
  virtual int close(FileHandle file) = 0;
  virtual int remove(const std::string& path) = 0;

  // What only `cmdbuild --fix` asks for, to put a source's new text in
  // place whole: set an open file's permission bits (no umask), have its
  // bytes reach the disk, and rename a path over another in one step. A
  // file system that cannot answers EOPNOTSUPP.
  virtual int setPermissions(FileHandle /*file*/, uint32_t /*permissions*/) { return EOPNOTSUPP; }
  virtual int sync(FileHandle /*file*/) { return EOPNOTSUPP; }
  virtual int rename(const std::string& /*from*/, const std::string& /*to*/) { return EOPNOTSUPP; }
};

}  // namespace host
