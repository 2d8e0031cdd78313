/*
 * Wraps one OS file handle for the storage code. Open narrows the wide name to the ANSI code page,
 * opens it through os::services() and records the size. The other methods read at offsets, write
 * at the current position, rewind, truncate and flush, and each turns an OS failure into an
 * HRESULT with a message through ResultFromWin32. A File owns its handle and closes it when
 * destroyed.
 */
#include "platform/cfb/file.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cfb {

// Several OS errors share one storage code: a bad drive, network path or unready device all give
// STG_E_PATHNOTFOUND, and a short read or device error gives STG_E_READFAULT.
HRESULT ResultFromWin32(os::DWORD error) {
  switch (error) {
    case os::ERROR_FILE_NOT_FOUND:
      return STG_E_FILENOTFOUND;
    case os::ERROR_PATH_NOT_FOUND:
    case os::ERROR_INVALID_DRIVE:
    case os::ERROR_BAD_NETPATH:
    case os::ERROR_NOT_READY:
      return STG_E_PATHNOTFOUND;
    case os::ERROR_TOO_MANY_OPEN_FILES:
      return STG_E_TOOMANYOPENFILES;
    case os::ERROR_ACCESS_DENIED:
    case os::ERROR_DIRECTORY:
      return STG_E_ACCESSDENIED;
    case os::ERROR_INVALID_HANDLE:
      return STG_E_INVALIDHANDLE;
    case os::ERROR_NOT_ENOUGH_MEMORY:
      return STG_E_INSUFFICIENTMEMORY;
    case os::ERROR_SHARING_VIOLATION:
      return STG_E_SHAREVIOLATION;
    case os::ERROR_LOCK_VIOLATION:
      return STG_E_LOCKVIOLATION;
    case os::ERROR_WRITE_FAULT:
      return STG_E_WRITEFAULT;
    case os::ERROR_READ_FAULT:
    case os::ERROR_HANDLE_EOF:
    case os::ERROR_IO_DEVICE:
      return STG_E_READFAULT;
    case os::ERROR_HANDLE_DISK_FULL:
    case os::ERROR_DISK_FULL:
      return STG_E_MEDIUMFULL;
    case os::ERROR_INVALID_NAME:
    case os::ERROR_FILENAME_EXCED_RANGE:
      return STG_E_INVALIDNAME;
    case os::ERROR_INVALID_PARAMETER:
      return STG_E_INVALIDPARAMETER;
    case os::ERROR_FILE_EXISTS:
    case os::ERROR_ALREADY_EXISTS:
      return STG_E_FILEALREADYEXISTS;  // creating without STGM_CREATE
    case os::ERROR_NOT_SUPPORTED:
      return STG_E_INVALIDFUNCTION;
    default:
      // Never report success for a failed call, whatever code it left.
      return STG_E_ACCESSDENIED;
  }
}

namespace {

// The path as the OS services take it: narrowed back to the ANSI code page.
bool Narrow(const char16_t* name, std::string* path) {
  os::Services& os = os::services();
  // With -1, the first call returns the byte count including the terminator. The second call must
  // fill exactly that many bytes, or the name is treated as not representable.
  int length = os.WideCharToMultiByte(os::CP_ACP, 0, name, -1, nullptr, 0);
  if (length <= 0) return false;
  std::vector<char> buffer(static_cast<std::size_t>(length));
  if (os.WideCharToMultiByte(os::CP_ACP, 0, name, -1, buffer.data(), length) != length) {
    return false;
  }
  // assign stops at the first NUL, which is the terminator the conversion wrote.
  path->assign(buffer.data());
  return true;
}

}  // namespace

Status File::Open(const char16_t* name, os::DWORD access, os::DWORD shareMode,
                  os::DWORD disposition, std::unique_ptr<File>* file) {
  // Null and empty names are refused before any OS call is made.
  if (name == nullptr || *name == u'\0') return Status(STG_E_INVALIDNAME, "empty file name");
  std::string path;
  if (!Narrow(name, &path)) return Status(STG_E_INVALIDNAME, "file name not representable");
  os::Services& os = os::services();
  os::HANDLE handle = os.CreateFileA(path.c_str(), access, shareMode, disposition, 0);
  if (handle == os::INVALID_HANDLE_VALUE) {
    os::DWORD error = os.GetLastError();
    return Status(ResultFromWin32(error),
                  "cannot open " + path + ": error " + std::to_string(error));
  }
  std::int64_t size = 0;
  // If the size can't be read, or is negative, the handle is closed before returning, so a failed
  // Open holds nothing.
  if (!os.GetFileSizeEx(handle, &size) || size < 0) {
    os::DWORD error = os.GetLastError();
    os.CloseHandle(handle);
    return Status(ResultFromWin32(error), "cannot get the size of " + path);
  }
  // *file changes only here, on success; every failure path leaves it as it was.
  file->reset(new File(handle, static_cast<std::uint64_t>(size)));
  return Status();
}

File::~File() { os::services().CloseHandle(handle_); }

// Must be called straight after the failing OS call, before another call can replace the
// last-error code.
Status File::LastError(const char* what) {
  os::DWORD error = os::services().GetLastError();
  return Status(ResultFromWin32(error), std::string(what) + ": error " + std::to_string(error));
}

Status File::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (length > 0) {
    // Reads at most 1 << 30 bytes per call so the count fits a DWORD; a 3 GiB read takes three
    // calls. A call that returns 0 bytes means the end was reached early, and it is reported
    // instead of looping forever.
    os::DWORD chunk = static_cast<os::DWORD>(std::min<std::size_t>(length, 1u << 30));
    os::DWORD got = 0;
    if (!os::services().ReadFileAt(handle_, offset, out, chunk, &got)) return LastError("read");
    if (got == 0) return Status(STG_E_READFAULT, "read past the end at " + std::to_string(offset));
    out += got;
    offset += got;
    length -= got;
  }
  return Status();
}

// Writes at the handle's current position, not at an offset; Rewind sets that position.
Status File::Write(const void* data, std::size_t length) {
  auto* in = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    os::DWORD chunk = static_cast<os::DWORD>(std::min<std::size_t>(length, 1u << 30));
    os::DWORD written = 0;
    if (!os::services().WriteFile(handle_, in, chunk, &written)) return LastError("write");
    // A call that succeeds but writes nothing would repeat forever, so it ends the loop as a
    // fault.
    if (written == 0) return Status(STG_E_WRITEFAULT, "write made no progress");
    in += written;
    length -= written;
  }
  return Status();
}

// Moves the position to byte 0 so that the next Write starts there.
Status File::Rewind() {
  if (!os::services().SetFilePointerEx(handle_, 0, nullptr, os::FILE_BEGIN)) {
    return LastError("seek");
  }
  return Status();
}

// Cuts the file at the current position, dropping whatever follows the last byte written.
Status File::TruncateHere() {
  if (!os::services().SetEndOfFile(handle_)) return LastError("truncate");
  return Status();
}

Status File::Flush() {
  if (!os::services().FlushFileBuffers(handle_)) return LastError("flush");
  return Status();
}

}  // namespace cfb
