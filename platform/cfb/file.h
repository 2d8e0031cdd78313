// A file of the host reached through the OS services: the one place where
// their error codes become the service's result values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/cfb/status.h"
#include "platform/os/services.h"

namespace cfb {

// The result value for a Win32 error code.
HRESULT ResultFromWin32(os::DWORD error);

class File {
 public:
  // Opens `name` with CreateFileA's access, share mode and disposition.
  static Status Open(const char16_t* name, os::DWORD access, os::DWORD shareMode,
                     os::DWORD disposition, std::unique_ptr<File>* file);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t size() const { return size_; }

  // Reads exactly `length` bytes at `offset`.
  Status ReadAt(std::uint64_t offset, void* buffer, std::size_t length);

  // Writes sequentially from the current position.
  Status Write(const void* data, std::size_t length);
  // Moves the write position to the start.
  Status Rewind();
  // Ends the file at the write position.
  Status TruncateHere();
  Status Flush();

 private:
  File(os::HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}
  Status LastError(const char* what);

  os::HANDLE handle_;
  std::uint64_t size_;
};

}  // namespace cfb
