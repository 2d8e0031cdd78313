// What the services report about a file, read in one statx(2) call, and the
// Win32 attribute bits it stands for.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/os/services.h"

namespace os::internal {

struct FileInfo {
  mode_t mode = 0;
  std::uint64_t size = 0;
  timespec lastAccess = {};
  timespec lastWrite = {};
  timespec creation = {};  // birth time where the file system keeps one, else last write
};

// statx relative to `dirFd` (AT_FDCWD for a path; `name` "" with
// AT_EMPTY_PATH for the descriptor itself). Sets errno on failure.
bool StatAt(int dirFd, const char* name, int flags, FileInfo* out);

// No write permission bit at all: read-only, also for root.
inline bool IsReadOnly(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Directory 16; hidden 2 for a name beginning with a dot (not "." or "..");
// read-only 1; archive 32 for regular files; system 4 for sockets, fifos
// and devices. A symbolic link to a directory is reported without the
// directory bit, so that no walk follows it into a loop.
DWORD AttributesOf(std::string_view name, const FileInfo& info, bool isLink);

void FillFindData(std::string_view name, const FileInfo& info, DWORD attributes,
                  WIN32_FIND_DATAA* data);

}  // namespace os::internal
