// File operations of the POSIX services.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/os/dos_time.h"
#include "platform/os/error_codes.h"
#include "platform/os/file_copy.h"
#include "platform/os/file_info.h"
#include "platform/os/file_locks.h"
#include "platform/os/posix_services.h"

namespace os {
namespace {

using internal::FileInfo;
using internal::OpenFile;
using internal::ResolvedPath;

// CreateFileA accepts dispositions from CREATE_NEW through this value as one contiguous range.
constexpr DWORD kTruncateExisting = 5;
// Permission bits asked of open for a new file; the process umask still applies.
constexpr mode_t kNewFileMode = 0666;
// Mode for a new file created with FILE_ATTRIBUTE_READONLY: no write bit for anyone.
constexpr mode_t kNewReadOnlyFileMode = 0444;

// Closes the descriptor on every early return unless release() hands it on, which keeps
// CreateFileA's many failure paths from leaking it.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ~ScopedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int get() const { return fd_; }
  // After this the destructor does nothing; the caller owns the returned descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

HANDLE PosixServices::CreateFileA(const char* path, DWORD access, DWORD shareMode,
                                  DWORD disposition, DWORD flagsAndAttributes) {
  if (disposition < CREATE_NEW || disposition > kTruncateExisting) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  ResolvedPath p;
  if (!Resolve(path, &p)) return INVALID_HANDLE_VALUE;
  const bool write = (access & GENERIC_WRITE) != 0;
  // With neither access bit the file is still opened for reading, since open needs one of its
  // three access modes.
  const bool read = (access & GENERIC_READ) != 0 || !write;
  const bool truncates = disposition == CREATE_ALWAYS || disposition == kTruncateExisting;

  // Decide before opening: opening a device or a fifo can block or have
  // effects of its own.
  FileInfo info;
  const bool exists = internal::StatAt(AT_FDCWD, p.host.c_str(), 0, &info);
  // Any stat failure other than absence, such as a permission or path component error, is reported
  // as it is.
  if (!exists && errno != ENOENT) {
    Fail(internal::PathError(errno, p.host));
    return INVALID_HANDLE_VALUE;
  }
  if (exists) {
    // Directories, devices, fifos and sockets are refused before any open is tried.
    if (!S_ISREG(info.mode)) {
      Fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
      Fail(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // A read-only file may only be opened for reading, without truncation.
    if (internal::IsReadOnly(info.mode) && (write || truncates)) {
      Fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == OPEN_EXISTING || disposition == kTruncateExisting) {
    Fail(internal::NotFoundError(p.host));
    return INVALID_HANDLE_VALUE;
  }

  // O_NONBLOCK keeps open from waiting on a fifo put in place after the check; it is cleared once
  // the file is known to be regular.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
              (read && write ? O_RDWR
               : write       ? O_WRONLY
                             : O_RDONLY);
  // O_EXCL makes CREATE_NEW fail if the file appears between the check and the open. No O_TRUNC is
  // passed: truncation waits until the lock is held.
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  const mode_t mode =
      (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? kNewReadOnlyFileMode : kNewFileMode;
  ScopedDescriptor fd(::open(p.host.c_str(), flags, mode));
  if (fd.get() < 0) {
    Fail(internal::PathError(errno, p.host));
    return INVALID_HANDLE_VALUE;
  }
  // The file may have been swapped between the check and the open.
  FileInfo opened;
  // Checks again on the open descriptor, the object later calls actually use.
  if (!internal::StatAt(fd.get(), "", AT_EMPTY_PATH, &opened) || !S_ISREG(opened.mode) ||
      (exists && internal::IsReadOnly(opened.mode) && (write || truncates))) {
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  // A share mode of 0 asks for exclusive use, any share flag for a shared lock; their Win32 code
  // goes straight to Fail.
  const DWORD locked = shareMode == 0 ? internal::LockExclusive(fd.get(), write)
                                      : internal::LockShared(fd.get(), read);
  if (locked != ERROR_SUCCESS) {
    Fail(locked);
    return INVALID_HANDLE_VALUE;
  }
  // Only now that nobody else holds the file may its contents go.
  if (exists && truncates && ::ftruncate(fd.get(), 0) != 0) {
    Fail(internal::Win32Error(errno));
    return INVALID_HANDLE_VALUE;
  }
  // Success with CREATE_ALWAYS or OPEN_ALWAYS on an existing file leaves ERROR_ALREADY_EXISTS;
  // every other success clears the last error.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  // The descriptor now belongs to the table's entry; ScopedDescriptor no longer closes it.
  return handles_.Add(std::make_unique<OpenFile>(fd.release()));
}

// Reads until `toRead` bytes or the end of the file, through `readAt(done)`,
// which reads the next piece; an interrupted read is retried.
template <class ReadStep>
BOOL PosixServices::ReadFully(DWORD* read, DWORD toRead, ReadStep readAt) {
  DWORD done = 0;
  while (done < toRead) {
    const ssize_t n = readAt(done);
    // Zero means end of file; the call still succeeds with *read below toRead.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // On error the bytes already read are still reported.
      if (read != nullptr) *read = done;
      return Fail(internal::Win32Error(errno));
    }
    // A read returns at most the requested rest, so done never passes toRead.
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return 1;
}

BOOL PosixServices::ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) {
  // Zeroed first so every failure path reports no bytes.
  if (read != nullptr) *read = 0;
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // A null buffer is allowed only for a zero-byte read.
  if (buffer == nullptr && toRead > 0) return Fail(ERROR_INVALID_PARAMETER);
  return ReadFully(read, toRead, [&](DWORD done) {
    return ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
  });
}

BOOL PosixServices::ReadFileAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD toRead,
                               DWORD* read) {
  if (read != nullptr) *read = 0;
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Rejects an offset whose end, offset + toRead, would not fit in off_t, so every pread offset
  // stays representable.
  if ((buffer == nullptr && toRead > 0) ||
      offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - toRead) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return ReadFully(read, toRead, [&](DWORD done) {
    return ::pread(f->fd, static_cast<char*>(buffer) + done, toRead - done,
                   static_cast<off_t>(offset + done));
  });
}

BOOL PosixServices::WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) {
  if (written != nullptr) *written = 0;
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && toWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  // Short writes are continued until every byte is written or a write fails.
  while (done < toWrite) {
    const ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On failure the count written so far is still reported.
      if (written != nullptr) *written = done;
      return Fail(internal::Win32Error(errno));
    }
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return 1;
}

BOOL PosixServices::SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                     DWORD moveMethod) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  int whence;
  switch (moveMethod) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  // A position before the start fails in lseek and is converted like any other errno.
  const off_t position = ::lseek(f->fd, static_cast<off_t>(distance), whence);
  if (position < 0) return Fail(internal::Win32Error(errno));
  // The output is optional; the seek happens even when it is null.
  if (newPosition != nullptr) *newPosition = position;
  return 1;
}

BOOL PosixServices::GetFileSizeEx(HANDLE file, std::int64_t* size) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  FileInfo info;
  if (!internal::StatAt(f->fd, "", AT_EMPTY_PATH, &info)) return Fail(internal::Win32Error(errno));
  *size = static_cast<std::int64_t>(info.size);
  return 1;
}

BOOL PosixServices::SetEndOfFile(HANDLE file) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const off_t position = ::lseek(f->fd, 0, SEEK_CUR);
  // The position is read back with a zero-distance seek; ftruncate cuts or extends the file to it.
  if (position < 0 || ::ftruncate(f->fd, position) != 0) return Fail(internal::Win32Error(errno));
  return 1;
}

BOOL PosixServices::FlushFileBuffers(HANDLE file) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (::fsync(f->fd) != 0) return Fail(internal::Win32Error(errno));
  return 1;
}

BOOL PosixServices::CloseHandle(HANDLE handle) {
  // Only file handles are closed here; a search handle fails and needs FindClose. Removing the
  // entry destroys the OpenFile.
  if (handles_.Get<OpenFile>(handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  handles_.Remove(handle);
  return 1;
}

BOOL PosixServices::GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess,
                                FILETIME* lastWrite) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  FileInfo info;
  if (!internal::StatAt(f->fd, "", AT_EMPTY_PATH, &info)) return Fail(internal::Win32Error(errno));
  // Each output is optional; null ones are skipped.
  if (creation != nullptr) *creation = internal::FromTimespec(info.creation);
  if (lastAccess != nullptr) *lastAccess = internal::FromTimespec(info.lastAccess);
  if (lastWrite != nullptr) *lastWrite = internal::FromTimespec(info.lastWrite);
  return 1;
}

BOOL PosixServices::SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess,
                                const FILETIME* lastWrite) {
  OpenFile* f = handles_.Get<OpenFile>(file);
  if (f == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // The host keeps no settable creation time; it is left as it is.
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  // A FILETIME that ToTimespec cannot express is refused before anything is changed.
  if (lastAccess != nullptr && !internal::ToTimespec(*lastAccess, &times[0])) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (lastWrite != nullptr && !internal::ToTimespec(*lastWrite, &times[1])) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (::futimens(f->fd, times) != 0) return Fail(internal::Win32Error(errno));
  return 1;
}

BOOL PosixServices::DeleteFileA(const char* path) {
  ResolvedPath p;
  if (!Resolve(path, &p)) return 0;
  struct stat st;
  // lstat, so a symbolic link is examined and removed as itself rather than its target.
  if (::lstat(p.host.c_str(), &st) != 0) return Fail(internal::PathError(errno, p.host));
  // Directories go through a separate call; here they are access denied, as on Windows.
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode)) {
    if (internal::IsReadOnly(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    // A file that somebody holds open stays, as on Windows.
    ScopedDescriptor fd(
        ::open(p.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    // When the file can be opened, a lock held through another handle makes the lock probe fail
    // and the file stays.
    if (fd.get() >= 0) {
      const DWORD locked = internal::LockExclusive(fd.get(), false);
      if (locked != ERROR_SUCCESS) return Fail(locked);
    }
    if (::unlink(p.host.c_str()) != 0) return Fail(internal::PathError(errno, p.host));
    return 1;
  }
  // Links, fifos and other entries that are neither directories nor regular files are unlinked
  // without a lock check.
  if (::unlink(p.host.c_str()) != 0) return Fail(internal::PathError(errno, p.host));
  return 1;
}

BOOL PosixServices::CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) {
  ResolvedPath from, to;
  // Both paths resolve before any copying, so a bad destination fails with nothing touched.
  if (!Resolve(existing, &from) || !Resolve(newFile, &to)) return 0;
  const DWORD error = internal::CopyReplacing(from.host, to.host, failIfExists != 0);
  if (error != ERROR_SUCCESS) return Fail(error);
  return 1;
}

}  // namespace os
