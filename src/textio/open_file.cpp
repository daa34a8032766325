/*
 * Closes open files and returns their slots to free.
 */
#include "textio/open_file.h"

namespace textio {

void FileTable::close(host::FileSystem& fileSystem, OpenFile& file) {
  // The cut needs the handle still open.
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
