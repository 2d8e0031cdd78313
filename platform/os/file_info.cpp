/*
 * Reads a file's mode, size and time stamps with one statx call, turns them into Win32 attribute
 * bits, and fills a WIN32_FIND_DATAA record, converting each timespec to FILETIME.
 */
#include "platform/os/file_info.h"

#include <algorithm>
#include <cstring>

#include "platform/os/dos_time.h"

namespace os::internal {

bool StatAt(int dirFd, const char* name, int flags, FileInfo* out) {
  struct statx st;
  // STATX_BTIME is requested, but the kernel sets it in stx_mask only where a birth time exists,
  // which is why the creation time checks the mask.
  if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  out->mode = st.stx_mode;
  out->size = st.stx_size;
  out->lastAccess = {static_cast<time_t>(st.stx_atime.tv_sec), st.stx_atime.tv_nsec};
  out->lastWrite = {static_cast<time_t>(st.stx_mtime.tv_sec), st.stx_mtime.tv_nsec};
  out->creation = (st.stx_mask & STATX_BTIME)
                      ? timespec{static_cast<time_t>(st.stx_btime.tv_sec), st.stx_btime.tv_nsec}
                      : out->lastWrite;
  return true;
}

DWORD AttributesOf(std::string_view name, const FileInfo& info, bool isLink) {
  DWORD attributes = 0;
  if (S_ISDIR(info.mode)) {
    if (!isLink) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(info.mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  } else if (!S_ISLNK(info.mode)) {
    attributes |= FILE_ATTRIBUTE_SYSTEM;
  }
  // ".profile" is hidden, but "." and ".." are not, even though they begin with a dot.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  }
  if (IsReadOnly(info.mode) && !S_ISLNK(info.mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is used only alone, standing in for an empty set, e.g. for a symbolic
  // link whose name has no leading dot.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

void FillFindData(std::string_view name, const FileInfo& info, DWORD attributes,
                  WIN32_FIND_DATAA* data) {
  *data = WIN32_FIND_DATAA{};
  data->dwFileAttributes = attributes;
  data->ftCreationTime = FromTimespec(info.creation);
  data->ftLastAccessTime = FromTimespec(info.lastAccess);
  data->ftLastWriteTime = FromTimespec(info.lastWrite);
  // Directories and special files report size 0.
  const std::uint64_t size = S_ISREG(info.mode) ? info.size : 0;
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  const std::size_t n = std::min(name.size(), sizeof data->cFileName - 1);
  std::memcpy(data->cFileName, name.data(), n);
}

}  // namespace os::internal
