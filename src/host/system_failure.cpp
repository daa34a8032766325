/*
 * Maps the error number of a refused file system request to a failure code for the program and to
 * a text for a person. The two functions share no state.
 */
#include "host/system_failure.h"

#include <cerrno>
#include <cstring>

#include "host/file_system.h"

namespace host {

base::FailureCode systemFailureCode(int error) {
  switch (error) {
    case ENOENT:
      return base::codeFileNotFound;
    case ENOTDIR:
      return base::codePathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    // open also answers ELOOP for a symbolic link under O_NOFOLLOW.
    case ELOOP:
      return base::codeAccessRefused;
    case ENAMETOOLONG:
      return base::codeBadFileName;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return base::codeWriteProtected;
    case ENOSPC:
    case EDQUOT:
    // EDQUOT and EFBIG are limits on a user or a file, so this code can come back while the disk
    // has room.
    case EFBIG:
      return base::codeDiskFull;
    case EMFILE:
    case ENFILE:
      return base::codeTooManyFiles;
    case ENOMEM:
      return base::codeNoMemory;
    case EIO:
      return base::codeDeviceFailure;
    case ENXIO:
    case ENODEV:
      return base::codeDeviceUnavailable;
    case ENOMEDIUM:
      return base::codeDriveNotReady;
    case EMEDIUMTYPE:
      return base::codeMediumError;
    case EBADF:
    case EINVAL:
    case ESPIPE:
      return base::codeUnexpected;
    case EXDEV:
      return base::codeNotSameDevice;
    default:
      // Zero lands here too, so call this only after a failure.
      return base::codeAccessRefused;
  }
}

std::string refusalReason(int error) {
  // Tested before strerror, which knows only errno values.
  if (error == notRegularFile) return "is not a regular file";
  if (error == otherHardLink) return "has another hard link";
  // The returned string is a copy, so a later strerror call cannot change it.
  return std::strerror(error);
}

}  // namespace host
