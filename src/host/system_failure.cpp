#include "host/system_failure.h"

#include <cerrno>
#include <cstring>

#include "host/file_system.h"

namespace host {

int systemFailureCode(int error) {
  switch (error) {
    case ENOENT:
      return 53;
    case ENOTDIR:
      return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
      return 75;
    case ENAMETOOLONG:
      return 64;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;
    case EMFILE:
    case ENFILE:
      return 67;
    case ENOMEM:
      return 7;
    case EIO:
      return 57;
    case ENXIO:
    case ENODEV:
      return 68;
    case ENOMEDIUM:
      return 71;
    case EMEDIUMTYPE:
      return 72;
    case EBADF:
    case EINVAL:
    case ESPIPE:
      return 51;
    case EXDEV:
      return 74;
    default:
      return 75;
  }
}

std::string refusalReason(int error) {
  if (error == notRegularFile) return "is not a regular file";
  if (error == otherHardLink) return "has another hard link";
  return std::strerror(error);
}

}  // namespace host
