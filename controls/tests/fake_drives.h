// An os::Services for the picker tests: forwards to a real implementation and
// lets a test replace what the drives report (mask, types, volume queries,
// network connections), hand the directory search back in reverse order, and
// watch the critical-error mode and the current-directory calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/services.h"

class FakeDrives : public os::Services {
 public:
  struct Volume {
    bool ok = true;
    std::string label;
    os::DWORD flags = 0;
  };

  explicit FakeDrives(os::Services& real) : real_(real) {}

  // Replacements; what is not set comes from the real services.
  std::optional<os::DWORD> driveMask;
  std::map<char, os::UINT> driveTypes;    // by the letter as asked
  std::map<std::string, Volume> volumes;  // by the root path as asked ("c:\")
  std::map<std::string, std::optional<std::string>> connections;  // "D:" -> remote, or error
  bool reverseSearch = false;

  // What the code under test did.
  std::vector<std::string> volumeQueries;
  std::vector<os::UINT> errorModeDuringQueries;
  std::vector<std::string> connectionQueries;
  int setCurrentDirectoryCalls = 0;
  os::UINT errorMode = 0x8000;

  os::DWORD GetLastError() override { return real_.GetLastError(); }
  void SetLastError(os::DWORD code) override { real_.SetLastError(code); }
  os::HANDLE FindFirstFileA(const char* pattern, os::WIN32_FIND_DATAA* data) override;
  os::BOOL FindNextFileA(os::HANDLE find, os::WIN32_FIND_DATAA* data) override;
  os::BOOL FindClose(os::HANDLE find) override;
  os::DWORD GetFileAttributesA(const char* path) override { return real_.GetFileAttributesA(path); }
  os::HANDLE CreateFileA(const char* path, os::DWORD access, os::DWORD shareMode,
                         os::DWORD disposition, os::DWORD flags) override {
    return real_.CreateFileA(path, access, shareMode, disposition, flags);
  }
  os::BOOL ReadFile(os::HANDLE file, void* buffer, os::DWORD toRead, os::DWORD* read) override {
    return real_.ReadFile(file, buffer, toRead, read);
  }
  os::BOOL WriteFile(os::HANDLE file, const void* buffer, os::DWORD toWrite,
                     os::DWORD* written) override {
    return real_.WriteFile(file, buffer, toWrite, written);
  }
  os::BOOL ReadFileAt(os::HANDLE file, std::uint64_t offset, void* buffer, os::DWORD toRead,
                      os::DWORD* read) override {
    return real_.ReadFileAt(file, offset, buffer, toRead, read);
  }
  os::BOOL SetFilePointerEx(os::HANDLE file, std::int64_t distance, std::int64_t* newPosition,
                            os::DWORD moveMethod) override {
    return real_.SetFilePointerEx(file, distance, newPosition, moveMethod);
  }
  os::BOOL GetFileSizeEx(os::HANDLE file, std::int64_t* size) override {
    return real_.GetFileSizeEx(file, size);
  }
  os::BOOL SetEndOfFile(os::HANDLE file) override { return real_.SetEndOfFile(file); }
  os::BOOL FlushFileBuffers(os::HANDLE file) override { return real_.FlushFileBuffers(file); }
  os::BOOL CloseHandle(os::HANDLE handle) override { return real_.CloseHandle(handle); }
  os::BOOL GetFileTime(os::HANDLE file, os::FILETIME* creation, os::FILETIME* lastAccess,
                       os::FILETIME* lastWrite) override {
    return real_.GetFileTime(file, creation, lastAccess, lastWrite);
  }
  os::BOOL SetFileTime(os::HANDLE file, const os::FILETIME* creation,
                       const os::FILETIME* lastAccess, const os::FILETIME* lastWrite) override {
    return real_.SetFileTime(file, creation, lastAccess, lastWrite);
  }
  os::BOOL DeleteFileA(const char* path) override { return real_.DeleteFileA(path); }
  os::BOOL CopyFileA(const char* existing, const char* newFile, os::BOOL failIfExists) override {
    return real_.CopyFileA(existing, newFile, failIfExists);
  }
  os::BOOL FileTimeToLocalFileTime(const os::FILETIME* utc, os::FILETIME* local) override {
    return real_.FileTimeToLocalFileTime(utc, local);
  }
  os::BOOL LocalFileTimeToFileTime(const os::FILETIME* local, os::FILETIME* utc) override {
    return real_.LocalFileTimeToFileTime(local, utc);
  }
  os::BOOL FileTimeToDosDateTime(const os::FILETIME* time, os::WORD* dosDate,
                                 os::WORD* dosTime) override {
    return real_.FileTimeToDosDateTime(time, dosDate, dosTime);
  }
  os::BOOL DosDateTimeToFileTime(os::WORD dosDate, os::WORD dosTime, os::FILETIME* time) override {
    return real_.DosDateTimeToFileTime(dosDate, dosTime, time);
  }
  os::DWORD GetCurrentDirectoryA(os::DWORD length, char* buffer) override {
    return real_.GetCurrentDirectoryA(length, buffer);
  }
  os::BOOL SetCurrentDirectoryA(const char* path) override {
    ++setCurrentDirectoryCalls;
    return real_.SetCurrentDirectoryA(path);
  }
  os::DWORD GetLogicalDrives() override;
  os::UINT GetDriveTypeA(const char* rootPath) override;
  os::BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, os::DWORD volumeNameSize,
                                 os::DWORD* serialNumber, os::DWORD* maxComponentLength,
                                 os::DWORD* fileSystemFlags, char* fileSystemName,
                                 os::DWORD fileSystemNameSize) override;
  os::DWORD WNetGetConnectionA(const char* localName, char* remoteName, os::DWORD* length) override;
  os::UINT SetErrorMode(os::UINT mode) override;
  os::UINT GetACP() override { return real_.GetACP(); }
  os::BOOL IsDBCSLeadByte(os::BYTE byte) override { return real_.IsDBCSLeadByte(byte); }
  os::DWORD CharUpperBuffA(char* text, os::DWORD length) override {
    return real_.CharUpperBuffA(text, length);
  }
  os::DWORD CharLowerBuffA(char* text, os::DWORD length) override {
    return real_.CharLowerBuffA(text, length);
  }
  int CompareStringA(os::LCID locale, os::DWORD flags, const char* a, int aLength, const char* b,
                     int bLength) override {
    return real_.CompareStringA(locale, flags, a, aLength, b, bLength);
  }
  int MultiByteToWideChar(os::UINT codePage, os::DWORD flags, const char* text, int length,
                          char16_t* wide, int wideLength) override {
    return real_.MultiByteToWideChar(codePage, flags, text, length, wide, wideLength);
  }
  int WideCharToMultiByte(os::UINT codePage, os::DWORD flags, const char16_t* wide, int wideLength,
                          char* text, int length) override {
    return real_.WideCharToMultiByte(codePage, flags, wide, wideLength, text, length);
  }

 private:
  // A search answered from entries collected up front, last entry first.
  struct ReversedSearch {
    std::vector<os::WIN32_FIND_DATAA> entries;
  };

  os::Services& real_;
};
