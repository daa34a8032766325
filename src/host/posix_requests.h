// The two requests a run makes most, a block read and a write, as the real
// file system issues them: inline, so that the reader and the writer of a
// file on the POSIX host make them with no call in between. Refusals and
// retries after a signal are out of line.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "host/file_system.h"

namespace host {

// The rest of a request the system refused: again while a signal interrupts
// it, then its errno.
// Never inlined, so that a request taken at once saves no registers for them.
[[gnu::noinline, gnu::cold]] IoResult readAtRefused(FileHandle file, uint64_t offset,
                                                    uint8_t* buffer, size_t count);
[[gnu::noinline, gnu::cold]] IoResult writeRefused(FileHandle file, const uint8_t* bytes,
                                                   size_t count);

inline IoResult posixReadAt(FileHandle file, uint64_t offset, uint8_t* buffer, size_t count) {
  const ssize_t got = ::pread(file, buffer, count, static_cast<off_t>(offset));
  if (got >= 0) [[likely]]
    return {got, 0};
  return readAtRefused(file, offset, buffer, count);
}

inline IoResult posixWrite(FileHandle file, const uint8_t* bytes, size_t count) {
  const ssize_t written = ::write(file, bytes, count);
  if (written >= 0) [[likely]]
    return {written, 0};
  return writeRefused(file, bytes, count);
}

}  // namespace host
