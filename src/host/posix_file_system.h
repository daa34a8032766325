// The real file system: POSIX calls, EINTR retried, 64-bit offsets.
#pragma once

#include "host/file_system.h"

namespace host {

FileSystem& posixFileSystem();

}  // namespace host
