// Placeholder: replaced with the POSIX calls in the next commit.
#include "host/posix_file_system.h"

namespace host {
namespace {
class Posix final : public FileSystem {
  int listDirectory(const std::string&, bool, std::vector<DirectoryEntry>&) override { return 2; }
  int probe(const std::string&) override { return 2; }
  IoResult openRead(const std::string&) override { return {0, 2}; }
  IoResult openWrite(const std::string&, bool, LinkPolicy) override { return {0, 2}; }
  IoResult readAt(FileHandle, uint64_t, uint8_t*, size_t) override { return {0, 9}; }
  IoResult write(FileHandle, const uint8_t*, size_t) override { return {0, 9}; }
  int truncate(FileHandle, uint64_t) override { return 9; }
  int close(FileHandle) override { return 0; }
  int remove(const std::string&) override { return 2; }
};
}  // namespace
FileSystem& posixFileSystem() {
  static Posix fs;
  return fs;
}
}  // namespace host
