// The real file system: POSIX calls, EINTR retried, 64-bit offsets. It
// keeps no state of its own; its owner decides how long it lives.
#pragma once

#include <memory>

#include "host/file_system.h"

namespace host {

std::unique_ptr<FileSystem> newPosixFileSystem();

}  // namespace host
