// The process's standard descriptors 0, 1 and 2.
#pragma once

#include <cstddef>

namespace host {

// Opens /dev/null in place of each of the descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later becomes one of them: a
// database opened as descriptor 2 would take in the transcript. Must come
// before anything else opens a file. The errno of a refused open, 0 when all
// three are open.
int openStandardDescriptors();

// Writes all of the bytes to the descriptor, retrying after EINTR. The errno
// of the write that failed, 0 when all were written.
int writeStandardStream(int fd, const char* bytes, size_t count);

}  // namespace host
