/*
 * Keeps a file tree in tables: a path leads to a descriptor and permission bits, and the bytes
 * themselves lie in temporary files on disk. Opening a path, or locking a directory, gives a
 * number from the class's own counter, not a system descriptor. Each later request goes from that
 * number to a path and from the path to the descriptor, so the tables have to agree. The free
 * functions before the class make such temporary files and move whole ranges of bytes.
 */
#include "host/scratch_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/retry_interrupted.h"

namespace host {

namespace {

// "a/b" gives "a" and a bare "b" gives ".", the current directory. "/a" gives an empty string,
// whose own parent is "." again, so a climb through parents ends.
std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string temporaryDirectory() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int temporaryFile(const std::string& directory) {
  int fd = retryInterrupted(
      [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
  // These errors can mean that O_TMPFILE is not supported here, so a named file is tried instead.
  // ENOENT can also mean a missing directory; then mkostemp fails too and its errno is the one
  // reported.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
  std::string name = directory + "/cmdbuild-XXXXXX";
  fd = retryInterrupted([&] { return ::mkostemp(name.data(), O_CLOEXEC); });
  // mkostemp has filled in the X's in place, so `name` is now the real path to unlink.
  if (fd >= 0) retryInterrupted([&] { return ::unlink(name.c_str()); });
  return fd;
}

int writeAllAt(int fd, uint64_t offset, const void* bytes, size_t count) {
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t put =
        retryInterrupted([&] { return ::pwrite(fd, from, count, static_cast<off_t>(offset)); });
    if (put < 0) return errno;
    // Without this, a write that takes nothing and reports no error would repeat forever.
    if (put == 0) return EIO;
    // With 10 bytes for offset 100 of which 4 are taken, the next turn writes 6 bytes at 104.
    from += put;
    offset += static_cast<uint64_t>(put);
    count -= static_cast<size_t>(put);
  }
  return 0;
}

IoResult readAllAt(int fd, uint64_t offset, void* buffer, size_t count) {
  auto* into = static_cast<uint8_t*>(buffer);
  size_t have = 0;
  while (have < count) {
    const ssize_t got = retryInterrupted(
        [&] { return ::pread(fd, into + have, count - have, static_cast<off_t>(offset + have)); });
    // Bytes already read by earlier turns are not counted in a refusal.
    if (got < 0) return {0, errno};
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  return {static_cast<int64_t>(have), 0};
}

ScratchFileSystem::ScratchFileSystem(std::string temporaryDirectory)
    : temporaryDirectory_(std::move(temporaryDirectory)) {}

ScratchFileSystem::~ScratchFileSystem() {
  // The files have no name left, so closing the descriptors gives their disk room back.
  for (const auto& [path, file] : files_) closeDescriptor(file.descriptor);
}

bool ScratchFileSystem::isDirectory(const std::string& path) const {
  return path == "." ||
         std::find(directories_.begin(), directories_.end(), path) != directories_.end();
}

void ScratchFileSystem::addDirectory(const std::string& path) {
  if (isDirectory(path)) return;
  // Parents go first, so "a/b" puts "a" into the listing order before "a/b".
  addDirectory(parentOf(path));
  directories_.push_back(path);
  order_.push_back(path);
}

IoResult ScratchFileSystem::createFile(const std::string& path) {
  // A file that exists is handed back with its bytes untouched. The descriptor still belongs to
  // this object.
  if (files_.count(path) != 0) return {files_[path].descriptor, 0};
  const int fd = temporaryFile(temporaryDirectory_);
  if (fd < 0) return {0, errno};
  files_[path] = File{fd, defaultPermissions};
  order_.push_back(path);
  return {fd, 0};
}

int ScratchFileSystem::descriptorOf(const std::string& path) const {
  const auto file = files_.find(path);
  return file == files_.end() ? -1 : file->second.descriptor;
}

ScratchFileSystem::Handle* ScratchFileSystem::handle(FileHandle file) {
  const auto found = handles_.find(file);
  return found == handles_.end() ? nullptr : &found->second;
}

int ScratchFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                     std::vector<DirectoryEntry>& entries) {
  if (!isDirectory(directory)) return files_.count(directory) ? ENOTDIR : ENOENT;
  for (const std::string& path : order_) {
    // Direct children only: "a/b/c" has the parent "a/b" and is not listed under "a".
    if (parentOf(path) == directory) {
      entries.push_back({nameOf(path), withTypes && files_.count(path) != 0});
    }
  }
  return 0;
}

IoResult ScratchFileSystem::lockDirectory(const std::string& directory) {
  if (!isDirectory(directory)) return {0, ENOENT};
  // One holder at a time: the directory stays locked until the handle given here is closed.
  if (std::find(locked_.begin(), locked_.end(), directory) != locked_.end()) return {0, EAGAIN};
  locked_.push_back(directory);
  handles_[nextHandle_] = {directory, 0, false};
  return {nextHandle_++, 0};
}

int ScratchFileSystem::probe(const std::string& path) {
  return files_.count(path) != 0 || isDirectory(path) ? 0 : ENOENT;
}

IoResult ScratchFileSystem::openRead(const std::string& path, LinkPolicy) {
  if (files_.count(path) == 0) return {0, isDirectory(path) ? EISDIR : ENOENT};
  handles_[nextHandle_] = {path, 0, false};
  return {nextHandle_++, 0};
}

IoResult ScratchFileSystem::openWrite(const std::string& path, bool create, LinkPolicy,
                                      uint32_t permissions) {
  if (isDirectory(path)) return {0, EISDIR};
  if (files_.count(path) == 0) {
    if (!create || !isDirectory(parentOf(path))) return {0, ENOENT};
    const IoResult made = createFile(path);
    if (made.error != 0) return made;
    // createFile has set the default permissions; the requested ones count only for a new file.
    files_[path].permissions = permissions;
  }
  // An existing file is not cut, so writing starts over its old bytes at position 0.
  handles_[nextHandle_] = {path, 0, true};
  return {nextHandle_++, 0};
}

IoResult ScratchFileSystem::permissions(FileHandle file) {
  const Handle* open = handle(file);
  // The path is looked up before the [] below, which would otherwise insert an entry without a
  // descriptor. A handle whose file was removed ends here with EBADF.
  if (open == nullptr || files_.count(open->path) == 0) return {0, EBADF};
  return {files_[open->path].permissions, 0};
}

IoResult ScratchFileSystem::size(FileHandle file) {
  const Handle* open = handle(file);
  if (open == nullptr || files_.count(open->path) == 0) return {0, EBADF};
  struct stat status {};
  const int fd = files_[open->path].descriptor;
  if (retryInterrupted([&] { return ::fstat(fd, &status); }) != 0) return {0, errno};
  return {static_cast<int64_t>(status.st_size), 0};
}

IoResult ScratchFileSystem::readAt(FileHandle file, uint64_t offset, uint8_t* buffer,
                                   size_t count) {
  const Handle* open = handle(file);
  if (open == nullptr || files_.count(open->path) == 0) return {0, EBADF};
  for (;;) {
    const ssize_t got =
        ::pread(files_[open->path].descriptor, buffer, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {0, errno};
    return {got, 0};
  }
}

IoResult ScratchFileSystem::write(FileHandle file, const uint8_t* bytes, size_t count) {
  Handle* open = handle(file);
  if (open == nullptr || !open->writable || files_.count(open->path) == 0) return {0, EBADF};
  for (;;) {
    const ssize_t put =
        ::pwrite(files_[open->path].descriptor, bytes, count, static_cast<off_t>(open->position));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return {0, errno};
    // Moves by what was taken: after 4 of 10 bytes, the caller's next write goes on at position 4.
    open->position += static_cast<uint64_t>(put);
    return {put, 0};
  }
}

int ScratchFileSystem::truncate(FileHandle file, uint64_t length) {
  const Handle* open = handle(file);
  if (open == nullptr || !open->writable || files_.count(open->path) == 0) return EBADF;
  // The handle's position stays where it was: cut to 40 with the position at 100, the next write
  // lands at 100 and bytes 40 to 99 read as zero.
  while (::ftruncate(files_[open->path].descriptor, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int ScratchFileSystem::close(FileHandle file) {
  const Handle* open = handle(file);
  if (open == nullptr) return EBADF;
  const auto lock = std::find(locked_.begin(), locked_.end(), open->path);
  // A path that is no file but is locked marks a handle from lockDirectory. This comes before the
  // erase below, since `open` points into handles_.
  if (files_.count(open->path) == 0 && lock != locked_.end()) locked_.erase(lock);
  handles_.erase(file);
  return 0;
}

int ScratchFileSystem::remove(const std::string& path) {
  const auto file = files_.find(path);
  if (file == files_.end()) return isDirectory(path) ? EISDIR : ENOENT;
  closeDescriptor(file->second.descriptor);
  files_.erase(file);
  // createFile enters each new file here once, so the search finds it.
  order_.erase(std::find(order_.begin(), order_.end(), path));
  return 0;
}

}  // namespace host
