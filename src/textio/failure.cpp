/*
 * Raises failures as exceptions that carry a code and a number for the call site, and turns them
 * into a message and an exit status. reportFailure prints, then hands over to endRun, which cleans
 * up and throws RunEnded; a pending break takes the same way out through honourBreak.
 */
#include "textio/failure.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "host/host.h"
#include "textio/console.h"
#include "textio/files.h"

namespace textio {

volatile std::sig_atomic_t breakRequest = 0;

namespace {

// Hashing only the last path component keeps the number the same wherever the source tree lies.
std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

uint32_t hashName(std::string_view name) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : name) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

uint32_t locationNumber(std::string_view fileName, uint32_t line, uint32_t column) {
  // File bucket in the millions, then line and column: stable for a build,
  // nonzero (lines count from 1) and below 2^32.
  const uint32_t file = hashName(baseName(fileName)) % 4294u;
  // Line and column add at most 3905 * 256 + 255 = 999935, so they never reach into the file's
  // millions. The largest result is 4293999935, which fits in 32 bits.
  return file * 1000000u + (line % 3906u) * 256u + (column > 255u ? 255u : column);
}

uint32_t failureLocation(const Caller& caller) {
  return locationNumber(caller.file_name(), caller.line(), caller.column());
}

void raiseFailure(int code, const Caller& caller) {
  // The code is narrowed to eight bits, so it must lie between 0 and 255.
  throw RunError{static_cast<uint8_t>(code), failureLocation(caller)};
}

void raiseFailureAt(int code, uint32_t location) {
  throw RunError{static_cast<uint8_t>(code), location};
}

// Several errno values share a code, and one not listed gives 75, the same as a permission
// refusal.
int systemFailureCode(int error) {
  switch (error) {
    case ENOENT: return 53;
    case ENOTDIR: return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP: return 75;
    case ENAMETOOLONG: return 64;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case EMFILE:
    case ENFILE: return 67;
    case ENOMEM: return 7;
    case EIO: return 57;
    case ENXIO:
    case ENODEV: return 68;
    case ENOMEDIUM: return 71;
    case EMEDIUMTYPE: return 72;
    case EBADF:
    case EINVAL:
    case ESPIPE: return 51;
    case EXDEV: return 74;
    default: return 75;
  }
}

void honourBreak() {
  if (!breakRequest) return;
  // Cleared before the run ends, so that one request is honoured once.
  breakRequest = 0;
  if (host::Keyboard* keyboard = host::current().keyboard) keyboard->discardWaiting();
  endRun(exitInterrupted);
}

void reportFailure(const RunError& failure) {
  printLineEnd();
  std::string message = "Error " + std::to_string(failure.code);
  if (failure.failureLocation != 0) {
    message += " at pgm-ctr: " + std::to_string(failure.failureLocation);
  }
  // Shown without a break check, since a pending break would replace the failure's code with
  // exitInterrupted.
  printUnwrapped(message);
  endRun(failure.code);
}

void endRun(int status) {
  closeAllFiles();
  if (host::Screen* screen = host::current().screen) screen->leave();
  throw RunEnded{status};
}

}  // namespace textio
