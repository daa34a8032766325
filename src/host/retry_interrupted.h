// A system request made again while a signal interrupts it: EINTR is never
// a failure (network and user-space file systems answer it). Not for close:
// on Linux the descriptor is gone even when close answers EINTR, so a second
// close could take a descriptor opened meanwhile; closeDescriptor counts it
// as closed.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace host {

// The request's result once no signal interrupted it (errno as it left it).
template <typename Request>
auto retryInterrupted(Request request) {
  auto result = request();
  while (result == -1 && errno == EINTR) result = request();
  return result;
}

// Closes the descriptor once: 0 when it is closed (EINTR included), the
// errno otherwise.
inline int closeDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace host
