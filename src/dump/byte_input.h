// Where cmddump reads a database from: bytes in memory or an open file
// descriptor, read at an offset in large blocks. A refusal of the system is
// thrown as an InputFailure with its errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dump {

struct InputFailure {
  int error = 0;  // errno
};

class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Up to `count` bytes at `offset` into `buffer`; 0 only at the end.
  virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

class MemoryInput final : public ByteInput {
 public:
  explicit MemoryInput(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

 private:
  std::span<const uint8_t> bytes_;
};

// Reads with read() while the requests follow each other, so that a pipe or
// a device is read in one pass, and with pread() otherwise (a second pass
// over a regular file). EINTR is retried.
class DescriptorInput final : public ByteInput {
 public:
  explicit DescriptorInput(int fd) : fd_(fd) {}
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

 private:
  int fd_;
  uint64_t position_ = 0;  // where read() goes on
};

}  // namespace dump
