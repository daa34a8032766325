// A file system held in memory: files by path, directories implied by the
// paths of their files (and made explicit by addDirectory); no links, so the
// link policy has nothing to refuse. Listing order is the order in which
// entries were created. Every path opened, created,
// truncated or removed is recorded, so a test can tell what a run touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace testing_support {

class MemoryFileSystem final : public host::FileSystem {
 public:
  enum class Touch { openRead, openWrite, create, truncate, remove };
  struct Access {
    Touch touch;
    std::string path;
  };

  void addFile(const std::string& path, const std::string& bytes);
  void addDirectory(const std::string& path);
  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  // The permission bits a file was made with: host::defaultPermissions for
  // addFile, those asked for when a run created it (no umask here).
  uint32_t permissionsOf(const std::string& path) const { return permissions_.at(path); }
  const std::string& file(const std::string& path) const { return files_.at(path); }
  std::vector<std::string> filePaths() const;
  // Every request that named or changed a file, in order; refused ones too.
  const std::vector<Access>& accesses() const { return accesses_; }
  // The offsets of every readAt, in order.
  const std::vector<uint64_t>& readOffsets() const { return readOffsets_; }
  size_t openHandleCount() const { return handles_.size(); }

  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<host::DirectoryEntry>& entries) override;
  // One holder at a time per directory, until its handle is closed.
  host::IoResult lockDirectory(const std::string& directory) override;
  int probe(const std::string& path) override;
  host::IoResult openRead(const std::string& path, host::LinkPolicy links) override;
  host::IoResult openWrite(const std::string& path, bool create, host::LinkPolicy links,
                           uint32_t permissions) override;
  host::IoResult permissions(host::FileHandle file) override;
  host::IoResult readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                        size_t count) override;
  host::IoResult write(host::FileHandle file, const uint8_t* bytes, size_t count) override;
  int truncate(host::FileHandle file, uint64_t length) override;
  int close(host::FileHandle file) override;
  int remove(const std::string& path) override;

 private:
  struct Handle {
    std::string path;
    uint64_t position = 0;
    bool writable = false;
    bool directoryLock = false;
  };
  bool isDirectory(const std::string& path) const;
  std::map<std::string, std::string> files_;
  std::map<std::string, uint32_t> permissions_;
  std::vector<std::string> order_;  // creation order of files and directories
  std::vector<std::string> directories_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::vector<Access> accesses_;
  std::vector<uint64_t> readOffsets_;
};

}  // namespace testing_support
