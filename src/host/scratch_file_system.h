// A file system of its own, held apart from the real one: the current
// directory and the directories made with addDirectory, and files kept in
// temporary files that are unlinked at once, so that they take disk and not
// memory and vanish with the object. Listing order is the order in which
// entries were made. cmddump builds a library in it to prove a source it
// writes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace host {

// $TMPDIR, or /tmp when it is unset or empty.
std::string temporaryDirectory();

// An unlinked temporary file in `directory`, open for reading and writing;
// -1 with errno when none can be made.
int temporaryFile(const std::string& directory);

// Writes all `count` bytes at `offset` of the descriptor: 0, or the errno of
// the refusal (EINTR is retried, a short write continued).
int writeAllAt(int fd, uint64_t offset, const void* bytes, size_t count);

// Reads `count` bytes at `offset`, fewer only at the end of the file:
// {bytes read, 0}, or {0, errno} of a refusal (EINTR is retried).
IoResult readAllAt(int fd, uint64_t offset, void* buffer, size_t count);

class ScratchFileSystem final : public FileSystem {
 public:
  // Temporary files go into `temporaryDirectory`.
  explicit ScratchFileSystem(std::string temporaryDirectory);
  ~ScratchFileSystem() override;
  ScratchFileSystem(const ScratchFileSystem&) = delete;
  ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;

  void addDirectory(const std::string& path);
  // The descriptor that holds a file's bytes (to read them back at any
  // offset), or -1 when there is no such file; an errno when the file
  // could not be made.
  IoResult createFile(const std::string& path);
  int descriptorOf(const std::string& path) const;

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
  int close(FileHandle file) override;
  int remove(const std::string& path) override;

 private:
  struct File {
    int descriptor = -1;
    uint32_t permissions = defaultPermissions;
  };
  struct Handle {
    std::string path;
    uint64_t position = 0;
    bool writable = false;
  };
  bool isDirectory(const std::string& path) const;
  Handle* handle(FileHandle file);

  std::string temporaryDirectory_;
  std::map<std::string, File> files_;
  std::vector<std::string> directories_;
  std::vector<std::string> order_;  // files and directories as they were made
  std::map<FileHandle, Handle> handles_;
  std::vector<std::string> locked_;
  FileHandle nextHandle_ = 3;
};

}  // namespace host
