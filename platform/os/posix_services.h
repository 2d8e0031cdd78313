// The OS services over POSIX.
//
// Drives are mounted volumes: the root file system is C:, every other mount
// a user would browse (block devices, removable media, network shares, RAM
// disks where users keep files) gets the next letter from D: in the order of
// its mount point. Windows paths map onto the host through them; a path that
// starts with a single '/' is a host path.
//
// What Windows would enforce and a root process on Linux would not, this
// layer enforces itself: a file without any write permission bit is
// read-only (no write open, no delete, no copy onto it), only regular files
// are opened, and an open with share mode 0 keeps every other open out.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/code_page.h"
#include "platform/os/drive_paths.h"
#include "platform/os/handle_table.h"
#include "platform/os/mount_table.h"
#include "platform/os/services.h"

namespace os {

struct PosixOptions {
  // The mounted volumes; unset means the running system's
  // (/proc/self/mountinfo).
  std::optional<std::vector<Mount>> mounts;
  // The ANSI code page: UTF-8, or 932, 936, 949, 950 to try the
  // double-byte rules.
  UINT codePage = CP_UTF8;
};

class PosixServices final : public Services {
 public:
  explicit PosixServices(PosixOptions options = {});
  ~PosixServices() override;

  // The host path a Windows path stands for ("" if it cannot be resolved),
  // and the drive form of a host path.
  std::string HostPath(const char* path);
  std::string DrivePath(const char* hostPath);

  DWORD GetLastError() override;
  void SetLastError(DWORD code) override;

  HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) override;
  BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) override;
  BOOL FindClose(HANDLE find) override;
  DWORD GetFileAttributesA(const char* path) override;

  HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                     DWORD flagsAndAttributes) override;
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) override;
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) override;
  BOOL ReadFileAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD toRead,
                  DWORD* read) override;
  BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                        DWORD moveMethod) override;
  BOOL GetFileSizeEx(HANDLE file, std::int64_t* size) override;
  BOOL SetEndOfFile(HANDLE file) override;
  BOOL FlushFileBuffers(HANDLE file) override;
  BOOL CloseHandle(HANDLE handle) override;
  BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess,
                   FILETIME* lastWrite) override;
  BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite) override;
  BOOL DeleteFileA(const char* path) override;
  BOOL CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) override;

  BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) override;
  BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) override;
  BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) override;
  BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) override;

  DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) override;
  BOOL SetCurrentDirectoryA(const char* path) override;

  DWORD GetLogicalDrives() override;
  UINT GetDriveTypeA(const char* rootPath) override;
  BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, DWORD volumeNameSize,
                             DWORD* serialNumber, DWORD* maxComponentLength, DWORD* fileSystemFlags,
                             char* fileSystemName, DWORD fileSystemNameSize) override;
  DWORD WNetGetConnectionA(const char* localName, char* remoteName, DWORD* length) override;
  UINT SetErrorMode(UINT mode) override;

  UINT GetACP() override;
  BOOL IsDBCSLeadByte(BYTE byte) override;
  DWORD CharUpperBuffA(char* text, DWORD length) override;
  DWORD CharLowerBuffA(char* text, DWORD length) override;
  int CompareStringA(LCID locale, DWORD flags, const char* a, int aLength, const char* b,
                     int bLength) override;
  int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* wide,
                          int wideLength) override;
  int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideLength,
                          char* text, int length) override;

 private:
  // Resolves `path` under the lock; on failure sets the last error.
  bool Resolve(const char* path, internal::ResolvedPath* out);
  // The drive a root path ("C:\", "\\server\share\"; null: the current one)
  // names.
  const internal::Drive* RootDrive(const char* rootPath, DWORD* error);
  BOOL Fail(DWORD code);
  template <class ReadStep>
  BOOL ReadFully(DWORD* read, DWORD toRead, ReadStep readAt);
  const internal::CodePage* PageFor(UINT codePage);

  internal::CodePage codePage_;
  internal::CodePage utf8_;
  std::mutex pathsMutex_;  // guards paths_ (the current directories)
  internal::DrivePaths paths_;
  internal::HandleTable handles_;
};

}  // namespace os
