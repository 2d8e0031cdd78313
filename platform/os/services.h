// The operating-system services the system calls, under their Win32 names.
//
// Every operation the program and the library need from the OS goes through
// one `os::Services` object, so each call can be traced to the place that
// names it and tests can substitute the whole layer (or wrap the real one to
// inject faults). Errors are Win32 error codes, readable through
// GetLastError() on the calling thread, exactly as on Windows.
//
// Paths are 8-bit strings in the ANSI code page (UTF-8 on Linux) in Windows
// form ("C:\dir\file", "\\server\share\dir"); a path that starts with a single
// '/' is taken as a host path. The POSIX implementation maps drives onto the
// mounted volumes (see posix_services.h).
#pragma once

#include <cstdint>

namespace os {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using LCID = DWORD;
using HANDLE = void*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

constexpr DWORD MAX_PATH = 260;

// 100-nanosecond intervals since 1601-01-01, split as Win32 stores it.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  char cFileName[MAX_PATH] = {};
  char cAlternateFileName[14] = {};
};

// Attribute bits as the directory search reports them.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_VOLUME = 0x08;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// CreateFileA
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;

// SetFilePointerEx
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// GetDriveTypeA
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// GetVolumeInformationA file-system flags
constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;

// SetErrorMode
constexpr UINT SEM_FAILCRITICALERRORS = 0x1;

// CompareStringA
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD NORM_IGNORECASE = 0x1;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// MultiByteToWideChar
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// Win32 error codes used by the system.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;

class Services {
 public:
  virtual ~Services() = default;

  // Errors (per calling thread, as on Windows).
  virtual DWORD GetLastError() = 0;
  virtual void SetLastError(DWORD code) = 0;

  // Directory search. `pattern` is a directory joined with a wildcard name
  // ("*.doc", "*.*"); the match is case-insensitive and "*.*" also takes
  // names without a dot. "." and ".." are reported as Windows does.
  virtual HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) = 0;
  virtual BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) = 0;
  virtual BOOL FindClose(HANDLE find) = 0;
  virtual DWORD GetFileAttributesA(const char* path) = 0;

  // Files. A share mode of 0 is an exclusive open: it fails with
  // ERROR_SHARING_VIOLATION while anyone else holds the file, and keeps
  // everyone else out until CloseHandle. Only regular files are opened.
  virtual HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                             DWORD flagsAndAttributes) = 0;
  virtual BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) = 0;
  virtual BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) = 0;
  // ReadFile with an explicit offset (Win32: an OVERLAPPED offset on a
  // synchronous handle); the file position is left where it was.
  virtual BOOL ReadFileAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD toRead,
                          DWORD* read) = 0;
  virtual BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                                DWORD moveMethod) = 0;
  virtual BOOL GetFileSizeEx(HANDLE file, std::int64_t* size) = 0;
  virtual BOOL SetEndOfFile(HANDLE file) = 0;
  virtual BOOL FlushFileBuffers(HANDLE file) = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess,
                           FILETIME* lastWrite) = 0;
  // Only the non-null times are set.
  virtual BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                           const FILETIME* lastWrite) = 0;
  virtual BOOL DeleteFileA(const char* path) = 0;
  // With failIfExists false an existing target is replaced atomically: at
  // every instant it is either the old file or the complete new one.
  virtual BOOL CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) = 0;

  // Times.
  virtual BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) = 0;
  virtual BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) = 0;
  virtual BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) = 0;
  virtual BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) = 0;

  // Current directory: one per drive, and the process's own kept in step.
  virtual DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) = 0;
  virtual BOOL SetCurrentDirectoryA(const char* path) = 0;

  // Drives and volumes.
  virtual DWORD GetLogicalDrives() = 0;
  virtual UINT GetDriveTypeA(const char* rootPath) = 0;
  virtual BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, DWORD volumeNameSize,
                                     DWORD* serialNumber, DWORD* maxComponentLength,
                                     DWORD* fileSystemFlags, char* fileSystemName,
                                     DWORD fileSystemNameSize) = 0;
  // Returns an error code (0 on success), as the Win32 function does.
  virtual DWORD WNetGetConnectionA(const char* localName, char* remoteName, DWORD* length) = 0;
  virtual UINT SetErrorMode(UINT mode) = 0;

  // Text in the ANSI code page.
  virtual UINT GetACP() = 0;
  virtual BOOL IsDBCSLeadByte(BYTE byte) = 0;
  virtual DWORD CharUpperBuffA(char* text, DWORD length) = 0;
  virtual DWORD CharLowerBuffA(char* text, DWORD length) = 0;
  virtual int CompareStringA(LCID locale, DWORD flags, const char* a, int aLength, const char* b,
                             int bLength) = 0;
  // Widens from the ANSI code page (CP_ACP) or UTF-8; bytes that are not
  // valid in the code page map one-to-one onto U+DC80..U+DCFF, so a host file
  // name that is not valid UTF-8 survives the round trip through UTF-16.
  virtual int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length,
                                  char16_t* wide, int wideLength) = 0;
  // The reverse of MultiByteToWideChar (same escape rule).
  virtual int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideLength,
                                  char* text, int length) = 0;
};

// The services in use. Defaults to the POSIX implementation over the real
// machine; tests install their own with ScopedServices.
Services& services();

class ScopedServices {
 public:
  explicit ScopedServices(Services& replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services* previous_;
};

}  // namespace os
