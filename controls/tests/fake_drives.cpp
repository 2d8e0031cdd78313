/*
 * Answers the drive mask, drive types, volume queries, network connections, error mode and, on
 * request, the directory search from the test's replacements, and forwards whatever has none to
 * the wrapped services. A reversed search reads the inner search to its end in FindFirstFileA and
 * then serves the stored entries from a heap object whose pointer is the handle. FindNextFileA and
 * FindClose read the handle according to reverseSearch, so the flag must not change while a search
 * is open.
 */
#include "controls/tests/fake_drives.h"

#include <algorithm>
#include <cstring>

os::HANDLE FakeDrives::FindFirstFileA(const char* pattern, os::WIN32_FIND_DATAA* data) {
  if (!reverseSearch) return inner_.FindFirstFileA(pattern, data);
  os::WIN32_FIND_DATAA entry;
  os::HANDLE find = inner_.FindFirstFileA(pattern, &entry);
  // A failed first search passes through with the inner error, and no object is made.
  if (find == os::INVALID_HANDLE_VALUE) return find;
  auto* search = new ReversedSearch;
  do {
    search->entries.push_back(entry);
  } while (inner_.FindNextFileA(find, &entry));
  inner_.FindClose(find);
  // After the reverse, front() is the entry the inner search gave last; it is handed out and
  // erased, so the next call starts at the one before it.
  std::reverse(search->entries.begin(), search->entries.end());
  *data = search->entries.front();
  search->entries.erase(search->entries.begin());
  return search;
}

os::BOOL FakeDrives::FindNextFileA(os::HANDLE find, os::WIN32_FIND_DATAA* data) {
  if (!reverseSearch) return inner_.FindNextFileA(find, data);
  auto* search = static_cast<ReversedSearch*>(find);
  // An exhausted list reports ERROR_NO_MORE_FILES; the object lives on until FindClose.
  if (search->entries.empty()) {
    inner_.SetLastError(os::ERROR_NO_MORE_FILES);
    return 0;
  }
  *data = search->entries.front();
  search->entries.erase(search->entries.begin());
  return 1;
}

os::BOOL FakeDrives::FindClose(os::HANDLE find) {
  if (!reverseSearch) return inner_.FindClose(find);
  delete static_cast<ReversedSearch*>(find);
  return 1;
}

os::DWORD FakeDrives::GetLogicalDrives() {
  return driveMask ? *driveMask : inner_.GetLogicalDrives();
}

os::UINT FakeDrives::GetDriveTypeA(const char* rootPath) {
  // Only the first character is the key, so "d:\" and "D:\" are separate entries.
  const auto type = driveTypes.find(rootPath[0]);
  return type != driveTypes.end() ? type->second : inner_.GetDriveTypeA(rootPath);
}

os::BOOL FakeDrives::GetVolumeInformationA(const char* rootPath, char* volumeName,
                                           os::DWORD volumeNameSize, os::DWORD* serialNumber,
                                           os::DWORD* maxComponentLength,
                                           os::DWORD* fileSystemFlags, char* fileSystemName,
                                           os::DWORD fileSystemNameSize) {
  volumeQueries.emplace_back(rootPath);
  // Logged on every call, forwarded or not, so a test can check the error mode in force at each
  // query.
  errorModeDuringQueries.push_back(errorMode);
  const auto volume = volumes.find(rootPath);
  if (volume == volumes.end()) {
    return inner_.GetVolumeInformationA(rootPath, volumeName, volumeNameSize, serialNumber,
                                       maxComponentLength, fileSystemFlags, fileSystemName,
                                       fileSystemNameSize);
  }
  if (!volume->second.ok) {
    inner_.SetLastError(os::ERROR_NOT_READY);
    return 0;
  }
  if (volumeName != nullptr && volumeNameSize > 0) {
    // The label is cut to volumeNameSize - 1 characters and always terminated: size 4 with label
    // EXTRA gives EXT.
    std::strncpy(volumeName, volume->second.label.c_str(), volumeNameSize - 1);
    volumeName[volumeNameSize - 1] = '\0';
  }
  if (maxComponentLength != nullptr) *maxComponentLength = 255;
  if (fileSystemFlags != nullptr) *fileSystemFlags = volume->second.flags;
  return 1;
}

os::DWORD FakeDrives::WNetGetConnectionA(const char* localName, char* remoteName,
                                         os::DWORD* length) {
  connectionQueries.emplace_back(localName);
  const auto connection = connections.find(localName);
  if (connection == connections.end()) {
    return inner_.WNetGetConnectionA(localName, remoteName, length);
  }
  // An entry with no value makes the drive report ERROR_NOT_CONNECTED.
  if (!connection->second) return os::ERROR_NOT_CONNECTED;
  std::strncpy(remoteName, connection->second->c_str(), *length - 1);
  remoteName[*length - 1] = '\0';
  return os::ERROR_SUCCESS;
}

// The mode is only stored for the test; the wrapped services never receive it.
os::UINT FakeDrives::SetErrorMode(os::UINT mode) {
  const os::UINT previous = errorMode;
  errorMode = mode;
  return previous;
}
