/*
 * Keeps file contents, permission bits and creation order in separate containers keyed or filled
 * by path, and open handles in a table by number. Opening enters a Handle with its path and
 * position; reads and writes find the contents through that path, so handles on the same file see
 * each other's changes. Directory locks are handles too, and closing one releases the lock.
 * Failures are returned as errno values.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testing_support {

namespace {

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Adds missing parents first, so "a/b/c" enters "a", "a/b" and "a/b/c" in that order. The
// recursion ends at "." or at a directory already known; "." itself is never stored.
void MemoryFileSystem::addDirectory(const std::string& path) {
  if (path == "." || isDirectory(path)) return;
  addDirectory(parentOf(path));
  directories_.push_back(path);
  order_.push_back(path);
}

void MemoryFileSystem::addFile(const std::string& path, const std::string& bytes) {
  addDirectory(parentOf(path));
  // Replacing the contents of a known file keeps its place in the listing and its permission bits.
  if (files_.count(path) == 0) {
    order_.push_back(path);
    permissions_[path] = host::defaultPermissions;
  }
  files_[path] = bytes;
}

std::vector<std::string> MemoryFileSystem::filePaths() const {
  std::vector<std::string> paths;
  // The map yields paths in sorted order, not in creation order.
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

bool MemoryFileSystem::isDirectory(const std::string& path) const {
  return path == "." ||
         std::find(directories_.begin(), directories_.end(), path) != directories_.end();
}

int MemoryFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                    std::vector<host::DirectoryEntry>& entries) {
  if (!isDirectory(directory)) return files_.count(directory) ? ENOTDIR : ENOENT;
  for (const std::string& path : order_) {
    // An exact match on the parent lists direct children only: for "a", the file "a/b/c" is passed
    // over and "a/b" is listed.
    if (parentOf(path) != directory) continue;
    entries.push_back({nameOf(path), withTypes && files_.count(path) != 0});
  }
  return 0;
}

host::IoResult MemoryFileSystem::lockDirectory(const std::string& directory) {
  if (!isDirectory(directory)) return {0, files_.count(directory) ? ENOTDIR : ENOENT};
  for (const auto& [number, handle] : handles_) {
    if (handle.directoryLock && handle.path == directory) return {0, EAGAIN};
  }
  // Numbers only go up and are not reused, so a stale handle gets EBADF instead of reaching a
  // newer file.
  handles_[nextHandle_] = {directory, 0, false, true};
  return {nextHandle_++, 0};
}

int MemoryFileSystem::probe(const std::string& path) {
  return files_.count(path) != 0 || isDirectory(path) ? 0 : ENOENT;
}

host::IoResult MemoryFileSystem::openRead(const std::string& path, host::LinkPolicy) {
  accesses_.push_back({Touch::openRead, path});
  if (files_.count(path) == 0) return {0, isDirectory(parentOf(path)) ? ENOENT : ENOTDIR};
  handles_[nextHandle_] = {path, 0, false};
  return {nextHandle_++, 0};
}

host::IoResult MemoryFileSystem::openWrite(const std::string& path, bool create, host::LinkPolicy,
                                           uint32_t permissions) {
  // Recorded ahead of the checks so that refused opens show up too; the create entry below is
  // added only once creation is certain.
  accesses_.push_back({Touch::openWrite, path});
  if (isDirectory(path)) return {0, EISDIR};
  if (files_.count(path) == 0) {
    if (!create) return {0, ENOENT};
    if (!isDirectory(parentOf(path))) return {0, ENOENT};
    accesses_.push_back({Touch::create, path});
    addFile(path, "");
    // Must follow addFile, which sets the default bits for a new file.
    permissions_[path] = permissions;
  }
  // An existing file keeps its contents: writing starts at position 0 and overlays them until
  // truncate is called.
  handles_[nextHandle_] = {path, 0, true};
  return {nextHandle_++, 0};
}

host::IoResult MemoryFileSystem::permissions(host::FileHandle file) {
  const auto handle = handles_.find(file);
  if (handle == handles_.end()) return {0, EBADF};
  return {permissions_.at(handle->second.path), 0};
}

host::IoResult MemoryFileSystem::readAt(host::FileHandle file, uint64_t offset, uint8_t* buffer,
                                        size_t count) {
  const auto handle = handles_.find(file);
  if (handle == handles_.end()) return {0, EBADF};
  readOffsets_.push_back(offset);
  const std::string& bytes = files_[handle->second.path];
  // Reading at or past the end gives 0 bytes without an error, and this check keeps the
  // subtraction below from wrapping. For a 10-byte file, offset 8 and count 4 give 2 bytes.
  if (offset >= bytes.size()) return {0, 0};
  const size_t n = std::min(count, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, n);
  return {static_cast<int64_t>(n), 0};
}

host::IoResult MemoryFileSystem::write(host::FileHandle file, const uint8_t* bytes, size_t count) {
  const auto handle = handles_.find(file);
  if (handle == handles_.end() || !handle->second.writable) return {0, EBADF};
  std::string& content = files_[handle->second.path];
  const size_t at = handle->second.position;
  // Grows the file first so that the replaced range exists. With 6 bytes, position 4 and count 3,
  // the size becomes 7 and bytes 4 to 6 are overwritten.
  if (content.size() < at + count) content.resize(at + count);
  content.replace(at, count, reinterpret_cast<const char*>(bytes), count);
  handle->second.position += count;
  return {static_cast<int64_t>(count), 0};
}

int MemoryFileSystem::truncate(host::FileHandle file, uint64_t length) {
  const auto handle = handles_.find(file);
  if (handle == handles_.end() || !handle->second.writable) return EBADF;
  accesses_.push_back({Touch::truncate, handle->second.path});
  // Cuts the contents or extends them with zero bytes; the handle's position stays where it was.
  files_[handle->second.path].resize(length);
  return 0;
}

int MemoryFileSystem::close(host::FileHandle file) { return handles_.erase(file) ? 0 : EBADF; }

int MemoryFileSystem::remove(const std::string& path) {
  accesses_.push_back({Touch::remove, path});
  if (files_.erase(path) == 0) return isDirectory(path) ? EISDIR : ENOENT;
  permissions_.erase(path);
  // Leaving the order as well means that a file created again under this path is listed last.
  order_.erase(std::find(order_.begin(), order_.end(), path));
  return 0;
}

}  // namespace testing_support
