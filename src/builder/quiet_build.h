// A whole build over a file system of the caller's, with nothing shown:
// cmddump uses it to build a library it wrote back into a database.
#pragma once

#include <string>

#include "host/file_system.h"

namespace builder {

struct QuietBuild {
  int status = 0;       // the build's exit status
  std::string lastRow;  // the last row its screen showed: the summary or the failure
};

// The library of `files` (LIB/ in its current directory) built as the
// program builds it, with memory from the C library and a console that
// shows nothing.
QuietBuild buildQuietly(host::FileSystem& files);

}  // namespace builder
