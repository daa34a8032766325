/*
 * Copies bytes at a requested offset into the caller's buffer, from a span or a descriptor; a call
 * may give fewer bytes than asked, so callers have to loop.
 */
#include "dump/byte_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dump {

size_t MemoryInput::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (offset >= bytes_.size()) return 0;
  const size_t taken = std::min<uint64_t>(count, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, taken);
  return taken;
}

size_t DescriptorInput::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  for (;;) {
    const ssize_t got = offset == position_
                            ? ::read(fd_, buffer, count)
                            : ::pread(fd_, buffer, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw InputFailure{errno};
    // pread() leaves the descriptor's own offset alone, so position_ advances only with read().
    if (offset == position_) position_ += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
  }
}

}  // namespace dump
