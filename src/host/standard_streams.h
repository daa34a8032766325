// The process's standard descriptors 0, 1 and 2.
#pragma once

namespace host {

// Opens /dev/null in place of each of the descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later becomes one of them: a
// database opened as descriptor 2 would take in the transcript. Must come
// before anything else opens a file. The errno of a refused open, 0 when all
// three are open.
int openStandardDescriptors();

}  // namespace host
