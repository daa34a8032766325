#include "textio/open_file.h"

namespace textio {

void FileTable::close(host::FileSystem& fileSystem, OpenFile& file) {
  // Lines still gathered when a file is closed without writeGathered (a
  // failure ends the run): written as they can be.
  if (file.direction == Direction::output && file.gathered > 0) {
    fileSystem.write(file.handle, file.window, static_cast<size_t>(file.gathered));
  }
  if (file.direction == Direction::output) fileSystem.truncate(file.handle, file.position);
  if (file.direction != Direction::free) fileSystem.close(file.handle);
  file = OpenFile();
}

void FileTable::closeAll(host::FileSystem& fileSystem) {
  for (int number = 1; number <= maxFileNumber; ++number) close(fileSystem, files[number]);
  if (directoryLock) fileSystem.close(*directoryLock);
  // Keeps a second call from closing the lock again.
  directoryLock.reset();
}

}  // namespace textio
