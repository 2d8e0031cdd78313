/*
 * Copies a file over a target by writing a hidden temporary file in the target's directory and
 * then renaming it into place. CopyReplacing opens the source and takes a shared lock on it,
 * resolves a symbolic-link target to the file it names, and locks any existing target exclusively.
 * It fills the temporary file through CopyData and gives it either the old file's owner, mode and
 * extended attributes or, for a new file, the source's mode, plus the source's last-write time. It
 * then syncs the data and renames. Descriptor and TempFile close their descriptors on every early
 * return, and TempFile unlinks the temporary file unless Release is called after the rename.
 */
#include "platform/os/file_copy.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/os/error_codes.h"
#include "platform/os/file_info.h"
#include "platform/os/file_locks.h"

namespace os::internal {
namespace {

// Length asked for in each copy_file_range call; the loop repeats until a call returns 0, so
// larger files are still copied whole.
constexpr std::size_t kCopyChunk = std::size_t{1} << 30;  // per copy_file_range call
constexpr std::size_t kFallbackBuffer = std::size_t{1} << 20;
constexpr int kTempNameAttempts = 16;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The temporary file, removed unless it has been renamed into place.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    // Runs on every early return from CopyReplacing; after Release, path_ is empty and the renamed
    // file is left in place.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Hidden, and named so that no "*.doc" search ever meets it.
  int Create(const std::string& directory) {
    std::random_device random;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
      char name[32];
      // Two random 32-bit values in hex; the leading dot makes AttributesOf report the file as
      // hidden.
      std::snprintf(name, sizeof name, "/.qb-%08x%08x.part", random(), random());
      const std::string path = directory + name;
      // O_EXCL fails with EEXIST on a name collision instead of opening an existing file; the loop
      // then tries a fresh name, up to kTempNameAttempts times.
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd_ >= 0) {
        path_ = path;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

bool FallBackToReadWrite(int err) {
  // Errors meaning copy_file_range cannot handle this pair of files at all, such as different file
  // systems, no kernel support, or an unsupported file type.
  return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL;
}

// 0 or errno.
int CopyData(int from, int to) {
  bool first = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyChunk, 0);
    if (n > 0) {
      first = false;
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // Falls back to read/write only when the very first call fails; a failure after some data has
    // been copied returns its errno.
    if (!(first && FallBackToReadWrite(errno))) return errno;
    break;
  }
  std::vector<char> buffer(kFallbackBuffer);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may write fewer bytes than asked for, so the loop continues until the whole chunk is
    // out, retrying on EINTR.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Best effort: a file system without extended attributes has none to keep.
void CopyExtendedAttributes(int from, int to) {
  // The first call gets the size and the second gets the list of NUL-terminated names; if the list
  // grew in between, the second call fails and nothing is copied.
  const ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (ssize_t i = 0; i < got;) {
    const char* name = names.data() + i;
    const std::size_t length = std::char_traits<char>::length(name);
    i += static_cast<ssize_t>(length) + 1;
    const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
    // An attribute whose value cannot be read is skipped, and failures of fsetxattr are ignored as
    // well.
    if (valueSize < 0) continue;
    value.resize(static_cast<std::size_t>(valueSize));
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0) continue;
    ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0);
  }
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

DWORD CopyReplacing(const std::string& sourcePath, const std::string& targetPath,
                    bool failIfExists) {
  // O_NONBLOCK keeps the open from hanging on a fifo or device; the S_ISREG check below then
  // refuses those.
  const Descriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (source.get() < 0) return PathError(errno, sourcePath);
  FileInfo sourceInfo;
  if (!StatAt(source.get(), "", AT_EMPTY_PATH, &sourceInfo)) return Win32Error(errno);
  if (!S_ISREG(sourceInfo.mode)) return ERROR_ACCESS_DENIED;
  if (const DWORD e = LockShared(source.get(), true); e != ERROR_SUCCESS) return e;

  std::string target = targetPath;
  struct stat targetStat;
  bool exists = false;
  // lstat detects a link, and realpath resolves the whole chain, so the temporary file and the
  // rename go to the final file's directory and the link itself survives.
  if (::lstat(target.c_str(), &targetStat) == 0) {
    if (S_ISLNK(targetStat.st_mode)) {
      char real[PATH_MAX];
      if (::realpath(target.c_str(), real) == nullptr) return PathError(errno, target);
      target = real;
      if (::lstat(target.c_str(), &targetStat) != 0) return PathError(errno, target);
    }
    exists = true;
  } else if (errno != ENOENT) {
    return PathError(errno, target);
  }

  Descriptor old;
  if (exists) {
    if (failIfExists) return ERROR_FILE_EXISTS;
    // Only a regular file with some write bit set is replaced; a directory, device or read-only
    // file gives access denied.
    if (!S_ISREG(targetStat.st_mode) || IsReadOnly(targetStat.st_mode)) {
      return ERROR_ACCESS_DENIED;
    }
    // Held until the rename, so nobody takes the old file meanwhile; one
    // that somebody holds open exclusively is not replaced.
    old.Reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (old.get() < 0) return PathError(errno, target);
    // With writable false this takes a read record lock, and it fails if anyone else holds the
    // file by flock or a write record lock.
    if (const DWORD e = LockExclusive(old.get(), false); e != ERROR_SUCCESS) return e;
  }

  // Creating the temporary file beside the target keeps the rename within one file system.
  const std::string directory = DirectoryOf(target);
  TempFile temp;
  if (const int err = temp.Create(directory); err != 0) return PathError(err, target);
  if (const int err = CopyData(source.get(), temp.fd()); err != 0) return Win32Error(err);

  if (exists) {
    // Root may restore the owner; anyone else keeps the file as theirs.
    if (::fchown(temp.fd(), targetStat.st_uid, targetStat.st_gid) != 0 && errno != EPERM) {
      return Win32Error(errno);
    }
    // 07777 keeps the setuid, setgid and sticky bits of the replaced file, while a new file takes
    // only the 0777 bits of the source.
    if (::fchmod(temp.fd(), targetStat.st_mode & 07777) != 0) return Win32Error(errno);
    CopyExtendedAttributes(old.get(), temp.fd());
  } else if (::fchmod(temp.fd(), sourceInfo.mode & 0777) != 0) {
    return Win32Error(errno);
  }
  // times[0] is the access time, which UTIME_OMIT leaves as it is; times[1] sets the last-write
  // time to the source's.
  const timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.lastWrite};
  if (::futimens(temp.fd(), times) != 0) return Win32Error(errno);
  // The data must be on disk before the rename makes it the target, or a
  // crash could leave the target empty. The directory itself is not synced:
  // until it is, a crash leaves the old file, which is just as whole.
  if (::fdatasync(temp.fd()) != 0) return Win32Error(errno);

  // With failIfExists, RENAME_NOREPLACE makes the rename fail with EEXIST if a target appeared
  // after the lstat check, and PathError turns that into ERROR_FILE_EXISTS.
  const int renamed = failIfExists ? ::renameat2(AT_FDCWD, temp.path().c_str(), AT_FDCWD,
                                                 target.c_str(), RENAME_NOREPLACE)
                                   : ::rename(temp.path().c_str(), target.c_str());
  if (renamed != 0) return PathError(errno, target);
  temp.Release();
  return ERROR_SUCCESS;
}

}  // namespace os::internal
