// The real file system: POSIX calls, EINTR retried, 64-bit offsets. It
// keeps no state of its own: its owner decides where it lives (on the
// stack of main, so that making it takes no memory).
#pragma once

#include "host/file_system.h"

namespace host {

class PosixFileSystem final : public FileSystem {
 public:
  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<DirectoryEntry>& entries) override;
  IoResult lockDirectory(const std::string& directory) override;
  int probe(const std::string& path) override;
  IoResult openRead(const std::string& path, LinkPolicy links) override;
  IoResult openWrite(const std::string& path, bool create, LinkPolicy links,
                     uint32_t permissions) override;
  IoResult permissions(FileHandle file) override;
  IoResult size(FileHandle file) override;
  IoResult readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) override;
  IoResult write(FileHandle file, const uint8_t* bytes, size_t count) override;
  int truncate(FileHandle file, uint64_t length) override;
  bool makesPosixRequests() const override { return true; }
  int close(FileHandle file) override;
  int remove(const std::string& path) override;
  int setPermissions(FileHandle file, uint32_t permissions) override;
  int sync(FileHandle file) override;
  int rename(const std::string& from, const std::string& to) override;
};

}  // namespace host
