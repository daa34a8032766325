#include "host/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace host {

namespace {

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

class PosixFileSystem final : public FileSystem {
 public:
  int listDirectory(const std::string& directory, bool withTypes,
                    std::vector<DirectoryEntry>& entries) override {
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

  int probe(const std::string& path) override {
    struct stat status {};
    return ::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  }

  IoResult openRead(const std::string& path) override {
    // Non-blocking, so that a FIFO put in a source's place never hangs the run.
    const int fd = retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
    if (fd < 0) return {0, errno};
    return {fd, 0};
  }

  IoResult openWrite(const std::string& path, bool create, LinkPolicy links) override {
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create) flags |= O_CREAT;
    if (links == LinkPolicy::refuse) flags |= O_NOFOLLOW;
    const int fd = retryInterrupted([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) {
      // A FIFO or device without a peer: not a regular file either.
      if (links == LinkPolicy::refuse && errno == ENXIO) return {0, EACCES};
      return {0, errno};
    }
    if (links == LinkPolicy::refuse) {
      struct stat status {};
      if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {0, EACCES};
      }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, 0};
  }

  IoResult readAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) override {
    const ssize_t got =
        retryInterrupted([&] { return ::pread(file, buffer, count, static_cast<off_t>(offset)); });
    if (got < 0) return {0, errno};
    return {got, 0};
  }

  IoResult write(FileHandle file, const uint8_t* bytes, size_t count) override {
    const ssize_t written = retryInterrupted([&] { return ::write(file, bytes, count); });
    if (written < 0) return {0, errno};
    return {written, 0};
  }

  int truncate(FileHandle file, uint64_t length) override {
    return retryInterrupted([&] { return ::ftruncate(file, static_cast<off_t>(length)); }) == 0
               ? 0
               : errno;
  }

  int close(FileHandle file) override { return ::close(file) == 0 ? 0 : errno; }

  int remove(const std::string& path) override {
    return retryInterrupted([&] { return ::unlink(path.c_str()); }) == 0 ? 0 : errno;
  }
};

}  // namespace

std::unique_ptr<FileSystem> newPosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace host
