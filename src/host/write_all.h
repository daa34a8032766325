// Writing to a descriptor that may be a terminal or a pipe.
#pragma once

#include <cstddef>

namespace host {

// Writes all of the bytes, retrying after EINTR; any other failure (EPIPE,
// EIO) drops the rest. Async-signal-safe.
void writeAll(int fd, const char* bytes, size_t count);

}  // namespace host
