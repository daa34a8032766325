// A file's read and write requests: inline on the POSIX host, through the
// interface on any other file system (a test's). Private to the reader and
// the writer, the only ones that make requests of an open file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_system.h"
#include "host/posix_requests.h"
#include "textio/file_table.h"

namespace textio::files {

// A read of up to `count` bytes at the offset.
[[gnu::always_inline]] inline host::IoResult readAt(const OpenFile& file, uint64_t offset,
                                                    uint8_t* into, size_t count) {
  if (file.posixRequests) return host::posixReadAt(file.handle, offset, into, count);
  return fileSystem().readAt(file.handle, offset, into, count);
}
// A write that the system takes whole: true. Otherwise false, with the
// refusal or the bytes it took in `written`.
[[gnu::always_inline]] inline bool writeWhole(const OpenFile& file, const uint8_t* bytes,
                                              size_t count, host::IoResult& written) {
  if (file.posixRequests) return host::posixWriteWhole(file.handle, bytes, count, written);
  written = fileSystem().write(file.handle, bytes, count);
  return written.error == 0 && static_cast<size_t>(written.value) >= count;
}

}  // namespace textio::files
