#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix_requests.h"
#include "host/retry_interrupted.h"

namespace host {

namespace {

int statusOf(int fd, struct stat& status) {
  return retryInterrupted([&] { return ::fstat(fd, &status); }) == 0 ? 0 : errno;
}

// A file opened under LinkPolicy::refuse must be a regular file that no
// other name leads to: a hard link elsewhere would let the tool write over,
// or read, a file outside its own. 0 when it is one; otherwise the refusal
// of its status, notRegularFile or otherHardLink.
int ownRegularFileRefusal(int fd) {
  struct stat status {};
  if (const int error = statusOf(fd, status); error != 0) return error;
  if (!S_ISREG(status.st_mode)) return notRegularFile;
  return status.st_nlink == 1 ? 0 : otherHardLink;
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
    if (links == LinkPolicy::refuse && errno == ENXIO) return {0, notRegularFile};
    return {0, errno};
  }
  if (links == LinkPolicy::refuse) {
    if (const int refusal = ownRegularFileRefusal(fd); refusal != 0) {
      closeDescriptor(fd);
      return {0, refusal};
    }
  }
  return {fd, 0};
}

// Writes wait for a slow device rather than fail: the file opened without
// blocking is set to block.
int makeBlocking(int fd) {
  const int flags = retryInterrupted([&] { return ::fcntl(fd, F_GETFL); });
  if (flags == -1) return errno;
  return retryInterrupted([&] { return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); }) == 0 ? 0
                                                                                          : errno;
}

// Only an entry that is not there (gone since it was listed, or a link
// whose target is missing or loops) is no file; any other refusal of its
// status is the library's failure and must not drop a source.
bool entryMissing(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

}  // namespace

int PosixFileSystem::listDirectory(const std::string& directory, bool withTypes,
                                   std::vector<DirectoryEntry>& entries) {
  DIR* stream = nullptr;
  do {
    errno = 0;
    stream = ::opendir(directory.c_str());
  } while (stream == nullptr && errno == EINTR);
  if (stream == nullptr) return errno;
  const int directoryFd = ::dirfd(stream);
  int error = 0;
  for (;;) {
    // A refused read of the directory leaves the stream where it was, so
    // that an interrupted one is asked again.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr && errno == EINTR) continue;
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
    if (withTypes) {
      if (retryInterrupted([&] { return ::fstatat(directoryFd, entry->d_name, &status, 0); }) ==
          0) {
        listed.regularFile = S_ISREG(status.st_mode);
      } else if (!entryMissing(errno)) {
        listed.statusError = errno;
      }
    }
    entries.push_back(std::move(listed));
  }
  // closedir's close counts as done whatever it answers.
  ::closedir(stream);
  return error;
}

IoResult PosixFileSystem::lockDirectory(const std::string& directory) {
  const int fd = retryInterrupted(
      [&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return {0, errno};
  if (retryInterrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno == EWOULDBLOCK ? EAGAIN : errno;
    closeDescriptor(fd);
    return {0, error};
  }
  return {fd, 0};
}

int PosixFileSystem::probe(const std::string& path) {
  struct stat status {};
  return retryInterrupted(
             [&] { return ::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0
             ? 0
             : errno;
}

IoResult PosixFileSystem::openRead(const std::string& path, LinkPolicy links) {
  // Left non-blocking, so that a FIFO put in a source's place never hangs the run.
  return openChecked(path, O_RDONLY, links, defaultPermissions);
}

IoResult PosixFileSystem::openWrite(const std::string& path, bool create, LinkPolicy links,
                                    uint32_t permissions) {
  const IoResult opened =
      openChecked(path, create ? O_WRONLY | O_CREAT : O_WRONLY, links, permissions);
  if (opened.error != 0) return opened;
  const int fd = static_cast<int>(opened.value);
  if (const int error = makeBlocking(fd); error != 0) {
    closeDescriptor(fd);
    return {0, error};
  }
  return opened;
}

IoResult PosixFileSystem::permissions(FileHandle file) {
  struct stat status {};
  if (const int error = statusOf(file, status); error != 0) return {0, error};
  return {static_cast<int64_t>(status.st_mode & 0777), 0};
}

IoResult PosixFileSystem::size(FileHandle file) {
  struct stat status {};
  if (const int error = statusOf(file, status); error != 0) return {0, error};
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

int PosixFileSystem::close(FileHandle file) { return closeDescriptor(file); }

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
