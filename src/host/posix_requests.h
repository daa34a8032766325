// The two requests a run makes most, a block read and a write, as the real
// file system issues them: inline, so that the reader and the writer of a
// file on the POSIX host make them with no call in between. Refusals and
// retries after a signal are out of line.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// On Linux on x86-64 both requests are made with the system call
// instruction itself: the C library's wrapper would add a call, which costs
// more than the rest of a write, and the registers a call may change around
// every request. A refusal sets errno as the wrapper does. The sanitizers
// check the bytes in the wrappers, so their builds keep them, and so does
// a build with CMDBUILD_PLAIN_SCAN, which takes the plain form of every
// fast path.
#if defined(CMDBUILD_PLAIN_SCAN) || defined(__SANITIZE_ADDRESS__)
#define CMDBUILD_REQUESTS_THROUGH_LIBC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CMDBUILD_REQUESTS_THROUGH_LIBC 1
#endif
#endif

#if defined(__linux__) && defined(__x86_64__) && !defined(CMDBUILD_REQUESTS_THROUGH_LIBC)
// The result of a system call: -1 with errno set for a refusal.
inline ssize_t systemResult(long result) {
  if (result < 0) [[unlikely]] {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}

inline ssize_t systemReadAt(FileHandle file, uint8_t* buffer, size_t count, uint64_t offset) {
  long result;
  register long at asm("r10") = static_cast<long>(offset);
  asm volatile("syscall"
               : "=a"(result)
               : "0"(static_cast<long>(SYS_pread64)), "D"(static_cast<long>(file)), "S"(buffer),
                 "d"(count), "r"(at)
               : "rcx", "r11", "memory");
  return systemResult(result);
}

// A write only reads memory, and only the bytes it is given: GCC is told
// just that (an array of unknown size at `bytes`), and may keep whatever
// else it holds in registers across it; Clang, which takes no such
// operand, is told the request may touch any memory. The system's result
// as it stands: the count taken, or the errno negated.
inline long systemWriteCall(FileHandle file, const uint8_t* bytes, size_t count) {
  long result;
#if defined(__clang__)
  asm volatile("syscall"
               : "=a"(result)
               : "0"(static_cast<long>(SYS_write)), "D"(static_cast<long>(file)), "S"(bytes),
                 "d"(count)
               : "rcx", "r11", "memory");
#else
  asm volatile("syscall"
               : "=a"(result)
               : "0"(static_cast<long>(SYS_write)), "D"(static_cast<long>(file)), "S"(bytes),
                 "d"(count), "m"(*reinterpret_cast<const uint8_t(*)[]>(bytes))
               : "rcx", "r11");
#endif
  return result;
}

inline ssize_t systemWrite(FileHandle file, const uint8_t* bytes, size_t count) {
  return systemResult(systemWriteCall(file, bytes, count));
}
#else
inline ssize_t systemReadAt(FileHandle file, uint8_t* buffer, size_t count, uint64_t offset) {
  return ::pread(file, buffer, count, static_cast<off_t>(offset));
}

inline ssize_t systemWrite(FileHandle file, const uint8_t* bytes, size_t count) {
  return ::write(file, bytes, count);
}

inline long systemWriteCall(FileHandle file, const uint8_t* bytes, size_t count) {
  const ssize_t written = ::write(file, bytes, count);
  return written >= 0 ? written : -errno;
}
#endif

[[gnu::always_inline]] inline IoResult posixReadAt(FileHandle file, uint64_t offset,
                                                   uint8_t* buffer, size_t count) {
  const ssize_t got = systemReadAt(file, buffer, count, offset);
  if (got >= 0) [[likely]]
    return {got, 0};
  return readAtRefused(file, offset, buffer, count);
}

inline IoResult posixWrite(FileHandle file, const uint8_t* bytes, size_t count) {
  const ssize_t written = systemWrite(file, bytes, count);
  if (written >= 0) [[likely]]
    return {written, 0};
  return writeRefused(file, bytes, count);
}

// What posixWrite gives for a request that the system did not take whole,
// from its result (the count taken, or the errno negated).
[[gnu::noinline, gnu::cold]] IoResult writeNotWhole(FileHandle file, const uint8_t* bytes,
                                                    size_t count, long result);

// A write as posixWrite makes it, for the usual case of one that the system
// takes whole: true then. Otherwise false, with posixWrite's result in
// `written`. One test of the result stands for both of posixWrite's; a
// write interrupted by a signal and then taken whole is true as well.
[[gnu::always_inline]] inline bool posixWriteWhole(FileHandle file, const uint8_t* bytes,
                                                   size_t count, IoResult& written) {
  const long result = systemWriteCall(file, bytes, count);
  if (static_cast<size_t>(result) == count) [[likely]]
    return true;
  // Asked again after a signal, the write may have been taken whole.
  written = writeNotWhole(file, bytes, count, result);
  return written.error == 0 && static_cast<size_t>(written.value) == count;
}

}  // namespace host
