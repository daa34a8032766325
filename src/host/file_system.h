// The host's file system, behind a small interface so that tests can put an
// in-memory or fault-injecting one in its place.
//
// Paths here are host paths, already resolved from the tool's DOS paths.
// Every operation reports a refusal as an errno value (0 for success); a
// call interrupted by a signal is retried by the implementation, never
// reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using FileHandle = int;

struct DirectoryEntry {
  std::string name;
  bool regularFile = false;  // a regular file, or a link to one
};

struct IoResult {
  int64_t value = 0;  // a handle or a byte count
  int error = 0;      // errno, 0 on success
};

enum class LinkPolicy {
  follow,  // an ordinary path: a link the user made is followed
  refuse,  // no link is followed, and only a regular file is accepted
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entries of a directory ("." for the current one), in the order the
  // directory enumerates them; "." and ".." left out. regularFile is filled
  // only when withTypes is set.
  virtual int listDirectory(const std::string& directory, bool withTypes,
                            std::vector<DirectoryEntry>& entries) = 0;
  // 0 when an entry of that exact name exists (a link is not followed),
  // ENOENT or another errno otherwise.
  virtual int probe(const std::string& path) = 0;

  virtual IoResult openRead(const std::string& path) = 0;
  // Opens for writing only; with create, a missing file is created.
  virtual IoResult openWrite(const std::string& path, bool create, LinkPolicy links) = 0;
  virtual IoResult readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) = 0;
  // One write request at the file's current position.
  virtual IoResult write(FileHandle file, const uint8_t* bytes, size_t count) = 0;
  virtual int truncate(FileHandle file, uint64_t length) = 0;
  virtual int close(FileHandle file) = 0;
  virtual int remove(const std::string& path) = 0;
};

}  // namespace host
