#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix_requests.h"

namespace host {

namespace {

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// A file opened under LinkPolicy::refuse must be a regular file that no
// other name leads to: a hard link elsewhere would let the tool write over,
// or read, a file outside its own.
bool isOwnRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Opens without blocking (a FIFO without a peer must not hang the run) and,
// under LinkPolicy::refuse, without following a link and only a file that
// passes isOwnRegularFile.
IoResult openChecked(const std::string& path, int access, LinkPolicy links, uint32_t permissions) {
  int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
  const int fd = retryInterrupted(
      [&] { return ::open(path.c_str(), flags, static_cast<mode_t>(permissions)); });
  if (fd < 0) {
    // A FIFO or device without a peer: not a regular file either.
    if (links == LinkPolicy::refuse && errno == ENXIO) return {0, EACCES};
    return {0, errno};
  }
  if (links == LinkPolicy::refuse && !isOwnRegularFile(fd)) {
    ::close(fd);
    return {0, EACCES};
  }
  return {fd, 0};
}

}  // namespace

int PosixFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                   std::vector<DirectoryEntry>& entries) {
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return errno;
  const int directoryFd = ::dirfd(stream);
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry listed{name, false};
    // d_type is not trusted: the entry's own status decides, a link
    // counting as what it points at.
    struct stat status {};
    if (withTypes && ::fstatat(directoryFd, entry->d_name, &status, 0) == 0) {
      listed.regularFile = S_ISREG(status.st_mode);
    }
    entries.push_back(std::move(listed));
  }
  ::closedir(stream);
  return error;
}

IoResult PosixFileSystem::lockDirectory(const std::string& directory) {
  const int fd = retryInterrupted(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return {0, errno};
  if (retryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
    ::close(fd);
    return {0, error};
  }
  return {fd, 0};
}

int PosixFileSystem::probe(const std::string& path) {
  struct stat status {};
  return ::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

IoResult PosixFileSystem::openRead(const std::string& path, LinkPolicy links) {
  // Left non-blocking, so that a FIFO put in a source's place never hangs the run.
  return openChecked(path, O_RDONLY, links, defaultPermissions);
}

IoResult PosixFileSystem::openWrite(const std::string& path, bool create, LinkPolicy links,
                                    uint32_t permissions) {
  const IoResult opened =
      openChecked(path, create ? O_WRONLY | O_CREAT : O_WRONLY, links, permissions);
  // Writes wait for a slow device rather than fail.
  if (opened.error == 0) {
    const int fd = static_cast<int>(opened.value);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return opened;
}

IoResult PosixFileSystem::permissions(FileHandle file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) return {0, errno};
  return {static_cast<int64_t>(status.st_mode & 0777), 0};
}

IoResult PosixFileSystem::size(FileHandle file) {
  struct stat status {};
  if (::fstat(file, &status) != 0) return {0, errno};
  return {static_cast<int64_t>(status.st_size), 0};
}

IoResult PosixFileSystem::readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) {
  return posixReadAt(file, offset, buffer, count);
}

IoResult PosixFileSystem::write(FileHandle file, const uint8_t* bytes, size_t count) {
  return posixWrite(file, bytes, count);
}

IoResult readAtRefused(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) {
  while (errno == EINTR) {
    const ssize_t got = ::pread(file, buffer, count, static_cast<off_t>(offset));
    if (got >= 0) return {got, 0};
  }
  return {0, errno};
}

IoResult writeRefused(FileHandle file, const uint8_t* bytes, size_t count) {
  while (errno == EINTR) {
    const ssize_t written = ::write(file, bytes, count);
    if (written >= 0) return {written, 0};
  }
  return {0, errno};
}

IoResult writeNotWhole(FileHandle file, const uint8_t* bytes, size_t count, long result) {
  if (result >= 0) return {result, 0};
  errno = static_cast<int>(-result);
  return writeRefused(file, bytes, count);
}

int PosixFileSystem::truncate(FileHandle file, uint64_t length) {
  return retryInterrupted([&] { return ::ftruncate(file, static_cast<off_t>(length)); }) == 0
             ? 0
             : errno;
}

int PosixFileSystem::close(FileHandle file) { return ::close(file) == 0 ? 0 : errno; }

int PosixFileSystem::remove(const std::string& path) {
  return retryInterrupted([&] { return ::unlink(path.c_str()); }) == 0 ? 0 : errno;
}

int PosixFileSystem::setPermissions(FileHandle file, uint32_t permissions) {
  return retryInterrupted([&] { return ::fchmod(file, static_cast<mode_t>(permissions)); }) == 0
             ? 0
             : errno;
}

int PosixFileSystem::sync(FileHandle file) {
  return retryInterrupted([&] { return ::fsync(file); }) == 0 ? 0 : errno;
}

int PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return retryInterrupted([&] { return ::rename(from.c_str(), to.c_str()); }) == 0 ? 0 : errno;
}

}  // namespace host
