/*
 * Repeats write(2) on what is left, since one call may take only part.
 */
#include "host/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace host {

void writeAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    // Zero stops too, or the loop could spin.
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
}

}  // namespace host
