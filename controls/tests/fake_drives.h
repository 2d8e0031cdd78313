// An os::Services for the picker tests: forwards to a real implementation and
// lets a test replace what the drives report (mask, types, volume queries,
// network connections), hand the directory search back in reverse order, and
// watch the critical-error mode and the current-directory calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/testing/forwarding_services.h"

class FakeDrives : public os::testing::ForwardingServices {
 public:
  struct Volume {
    bool ok = true;
    std::string label;
    os::DWORD flags = 0;
  };

  explicit FakeDrives(os::Services& real) : ForwardingServices(real) {}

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

  os::HANDLE FindFirstFileA(const char* pattern, os::WIN32_FIND_DATAA* data) override;
  os::BOOL FindNextFileA(os::HANDLE find, os::WIN32_FIND_DATAA* data) override;
  os::BOOL FindClose(os::HANDLE find) override;
  os::BOOL SetCurrentDirectoryA(const char* path) override {
    ++setCurrentDirectoryCalls;
    return inner_.SetCurrentDirectoryA(path);
  }
  os::DWORD GetLogicalDrives() override;
  os::UINT GetDriveTypeA(const char* rootPath) override;
  os::BOOL GetVolumeInformationA(const char* rootPath, char* volumeName, os::DWORD volumeNameSize,
                                 os::DWORD* serialNumber, os::DWORD* maxComponentLength,
                                 os::DWORD* fileSystemFlags, char* fileSystemName,
                                 os::DWORD fileSystemNameSize) override;
  os::DWORD WNetGetConnectionA(const char* localName, char* remoteName, os::DWORD* length) override;
  os::UINT SetErrorMode(os::UINT mode) override;

 private:
  // A search answered from entries collected up front, last entry first.
  struct ReversedSearch {
    std::vector<os::WIN32_FIND_DATAA> entries;
  };
};
