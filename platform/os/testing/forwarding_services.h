// An os::Services that hands every call to another one; tests derive from it
// and override only the calls they want to watch, replace or break.
#pragma once

#include <cstdint>

#include "platform/os/services.h"

namespace os::testing {

// Each override calls the same member on inner_ with the same arguments and returns its result
// unchanged, so a derived test class overrides only the members it wants to watch, replace or
// break, and every other call behaves as inner_ does.
class ForwardingServices : public os::Services {
 public:
  using BOOL = os::BOOL;
  using BYTE = os::BYTE;
  using DWORD = os::DWORD;
  using FILETIME = os::FILETIME;
  using HANDLE = os::HANDLE;
  using LCID = os::LCID;
  using UINT = os::UINT;
  using WIN32_FIND_DATAA = os::WIN32_FIND_DATAA;
  using WORD = os::WORD;

  // inner_ is held by reference and never owned, so the wrapped services must outlive this object;
  // explicit stops a plain Services& from turning into a ForwardingServices by accident.
  explicit ForwardingServices(os::Services& inner) : inner_(inner) {}

  // Reading and setting the last error both go to inner_. An override that fails on its own
  // without calling inner_ leaves the earlier code in place unless it calls SetLastError itself.
  DWORD GetLastError() override { return inner_.GetLastError(); }
  void SetLastError(DWORD code) override { return inner_.SetLastError(code); }
  // The search handle comes from inner_ and is handed back unchanged by FindNextFileA and
  // FindClose below, so a handle opened through this object is always used and closed in inner_.
  HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) override {
    return inner_.FindFirstFileA(pattern, data);
  }
  BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) override {
    return inner_.FindNextFileA(find, data);
  }
  BOOL FindClose(HANDLE find) override { return inner_.FindClose(find); }
  DWORD GetFileAttributesA(const char* path) override { return inner_.GetFileAttributesA(path); }
  // The returned handle is passed untouched into the read, write, seek, size, time and close
  // members, so all of them reach the same inner_ that created it.
  HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                     DWORD flagsAndAttributes) override {
    return inner_.CreateFileA(path, access, shareMode, disposition, flagsAndAttributes);
  }
  BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read) override {
    return inner_.ReadFile(file, buffer, toRead, read);
  }
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) override {
    return inner_.WriteFile(file, buffer, toWrite, written);
  }
  // Reads at an explicit offset; the files test expects this to leave the position set by
  // SetFilePointerEx alone.
  BOOL ReadFileAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD toRead,
                  DWORD* read) override {
    return inner_.ReadFileAt(file, offset, buffer, toRead, read);
  }
  BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                        DWORD moveMethod) override {
    return inner_.SetFilePointerEx(file, distance, newPosition, moveMethod);
  }
  BOOL GetFileSizeEx(HANDLE file, std::int64_t* size) override {
    return inner_.GetFileSizeEx(file, size);
  }
  BOOL SetEndOfFile(HANDLE file) override { return inner_.SetEndOfFile(file); }
  BOOL FlushFileBuffers(HANDLE file) override { return inner_.FlushFileBuffers(file); }
  BOOL CloseHandle(HANDLE handle) override { return inner_.CloseHandle(handle); }
  BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess,
                   FILETIME* lastWrite) override {
    return inner_.GetFileTime(file, creation, lastAccess, lastWrite);
  }
  BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite) override {
    return inner_.SetFileTime(file, creation, lastAccess, lastWrite);
  }
  BOOL DeleteFileA(const char* path) override { return inner_.DeleteFileA(path); }
  BOOL CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) override {
    return inner_.CopyFileA(existing, newFile, failIfExists);
  }
  // This pair and the DOS date/time pair below only convert values; nothing here caches or adjusts
  // them between calls.
  BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) override {
    return inner_.FileTimeToLocalFileTime(utc, local);
  }
  BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) override {
    return inner_.LocalFileTimeToFileTime(local, utc);
  }
  BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) override {
    return inner_.FileTimeToDosDateTime(time, dosDate, dosTime);
  }
  BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) override {
    return inner_.DosDateTimeToFileTime(dosDate, dosTime, time);
  }
  // The paths test expects a buffer that is too small to get back the size it needs, counting the
  // terminating NUL, and forwarding keeps that result.
  DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) override {
    return inner_.GetCurrentDirectoryA(bufferLength, buffer);
  }
  BOOL SetCurrentDirectoryA(const char* path) override { return inner_.SetCurrentDirectoryA(path); }
  DWORD GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
  UINT GetDriveTypeA(const char* rootPath) override { return inner_.GetDriveTypeA(rootPath); }
  BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, DWORD volumeNameSize,
                             DWORD* serialNumber, DWORD* maxComponentLength, DWORD* fileSystemFlags,
                             char* fileSystemName, DWORD fileSystemNameSize) override {
    return inner_.GetVolumeInformationA(rootPath, volumeName, volumeNameSize, serialNumber,
                                        maxComponentLength, fileSystemFlags, fileSystemName,
                                        fileSystemNameSize);
  }
  DWORD WNetGetConnectionA(const char* localName, char* remoteName, DWORD* length) override {
    return inner_.WNetGetConnectionA(localName, remoteName, length);
  }
  // The drives test expects one error mode for the whole process, so an override that keeps a
  // value of its own departs from what other instances report.
  UINT SetErrorMode(UINT mode) override { return inner_.SetErrorMode(mode); }
  // Overriding GetACP and IsDBCSLeadByte is how a test puts the sysutils case-mapping and path
  // helpers into a double-byte code page, since those helpers call through the services in use.
  UINT GetACP() override { return inner_.GetACP(); }
  BOOL IsDBCSLeadByte(BYTE byte) override { return inner_.IsDBCSLeadByte(byte); }
  DWORD CharUpperBuffA(char* text, DWORD length) override {
    return inner_.CharUpperBuffA(text, length);
  }
  DWORD CharLowerBuffA(char* text, DWORD length) override {
    return inner_.CharLowerBuffA(text, length);
  }
  int CompareStringA(LCID locale, DWORD flags, const char* a, int aLength, const char* b,
                     int bLength) override {
    return inner_.CompareStringA(locale, flags, a, aLength, b, bLength);
  }
  int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, char16_t* wide,
                          int wideLength) override {
    return inner_.MultiByteToWideChar(codePage, flags, text, length, wide, wideLength);
  }
  int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideLength,
                          char* text, int length) override {
    return inner_.WideCharToMultiByte(codePage, flags, wide, wideLength, text, length);
  }

 protected:
  // Protected so derived overrides can still reach the real behaviour, for example to fail only
  // after calling through.
  os::Services& inner_;
};

}  // namespace os::testing
