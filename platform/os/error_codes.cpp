/*
 * Maps errno values to Win32 error codes. PathError does this for a failed path operation, sending
 * ENOENT through NotFoundError, which inspects the parent directory to choose between
 * file-not-found and path-not-found.
 */
#include "platform/os/error_codes.h"

#include <sys/stat.h>

#include <cerrno>

namespace os::internal {

DWORD Win32Error(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    // Permission errors, read-only file systems, and a directory where a file was expected are all
    // reported as access denied.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
      return ERROR_NOT_READY;
    case ENOTSUP:
    case ENOSYS:
    case EXDEV:
      return ERROR_NOT_SUPPORTED;
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNREFUSED:
      return ERROR_BAD_NETPATH;
    default:
      // Any errno not listed above becomes a generic device error.
      return ERROR_IO_DEVICE;
  }
}

DWORD NotFoundError(const std::string& hostPath) {
  auto slash = hostPath.find_last_of('/');
  // A path without '/' has no parent to check, so the final name is taken as the missing part.
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // E.g. "/a/b/c" gives parent "/a/b", and "/x" gives "/".
  std::string parent = slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  struct stat st;
  // Only when the parent exists and is a directory is the final name alone missing; a missing
  // parent, a parent that is not a directory, or a failed stat all give path-not-found.
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD PathError(int err, const std::string& hostPath) {
  return err == ENOENT ? NotFoundError(hostPath) : Win32Error(err);
}

}  // namespace os::internal
