#include "platform/os/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace os::internal {
namespace {

// A file system without locks (some FUSE and network mounts) cannot keep
// others out; the open goes ahead rather than making its files unusable.
bool LocksUnsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

bool Busy(int err) { return err == EWOULDBLOCK || err == EAGAIN || err == EACCES; }

struct flock WholeFile(short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

// True when another open file description holds a record lock that
// conflicts with `type`.
bool RecordLockConflicts(int fd, short type) {
  struct flock fl = WholeFile(type);
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

DWORD Lock(int fd, int flockMode, short recordType, bool canSetRecordLock, short probeType) {
  if (::flock(fd, flockMode | LOCK_NB) != 0 && !LocksUnsupported(errno)) {
    return ERROR_SHARING_VIOLATION;
  }
  if (canSetRecordLock) {
    struct flock fl = WholeFile(recordType);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && Busy(errno)) {
      ::flock(fd, LOCK_UN);
      return ERROR_SHARING_VIOLATION;
    }
  }
  if (RecordLockConflicts(fd, probeType)) {
    ::flock(fd, LOCK_UN);
    struct flock fl = WholeFile(F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &fl);
    return ERROR_SHARING_VIOLATION;
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD LockExclusive(int fd, bool writable) {
  // A write lock needs a descriptor open for writing; a read-only exclusive
  // open takes a read lock and checks that nobody else holds any.
  return Lock(fd, LOCK_EX, writable ? F_WRLCK : F_RDLCK, true, F_WRLCK);
}

DWORD LockShared(int fd, bool readable) { return Lock(fd, LOCK_SH, F_RDLCK, readable, F_RDLCK); }

}  // namespace os::internal
