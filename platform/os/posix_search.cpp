// Directory search of the POSIX services.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/error_codes.h"
#include "platform/os/file_info.h"
#include "platform/os/posix_services.h"
#include "platform/os/wildcard.h"

namespace os {
namespace {

using internal::DirectorySearch;
using internal::FileInfo;
using internal::ResolvedPath;

// What a search reports for `name` in `dirFd`: the entry itself, a link to a
// file as that file, a link to a directory without the directory bit.
// `path` is read relative to `dirFd`; the entry is reported as `name`.
bool DescribeEntry(int dirFd, const char* path, std::string_view name, WIN32_FIND_DATAA* data) {
  FileInfo info;
  if (!internal::StatAt(dirFd, path, AT_SYMLINK_NOFOLLOW, &info)) return false;
  bool isLink = false;
  if (S_ISLNK(info.mode)) {
    FileInfo target;
    if (internal::StatAt(dirFd, path, 0, &target)) {
      isLink = S_ISDIR(target.mode);
      info = target;
    } else {
      isLink = true;
    }
  }
  internal::FillFindData(name, info, internal::AttributesOf(name, info, isLink), data);
  return true;
}

// Index just past the last separator (or the drive's colon) of `pattern`,
// stepping over double-byte pairs; 0 if it has none.
std::size_t NameStart(std::string_view pattern, const internal::CodePage& codePage) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\' || c == '/' || (c == ':' && i == 1)) start = i + 1;
    i += codePage.CharLength(pattern, i);
  }
  return start;
}

// A host name holding a separator (as the code page reads it) or a wildcard
// cannot be named by a Windows path: a caller joining it to its directory
// would reach some other file, or match several.
bool NameableOnWindows(std::string_view name, const internal::CodePage& codePage) {
  for (std::size_t i = 0; i < name.size(); i += codePage.CharLength(name, i)) {
    if (name[i] == '\\' || name[i] == '*' || name[i] == '?') return false;
  }
  return true;
}

bool NextEntry(DirectorySearch& search, const internal::CodePage& codePage,
               WIN32_FIND_DATAA* data) {
  const int dirFd = ::dirfd(search.dir);
  while (search.pendingDots > 0) {
    const char* name = search.pendingDots-- == 2 ? "." : "..";
    if (internal::MatchesWildcard(search.pattern, name, codePage) &&
        DescribeEntry(dirFd, name, name, data)) {
      return true;
    }
  }
  while (dirent* entry = ::readdir(search.dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !NameableOnWindows(name, codePage) ||
        !internal::MatchesWildcard(search.pattern, name, codePage)) {
      continue;
    }
    // An entry removed since the directory was read is passed over.
    if (DescribeEntry(dirFd, entry->d_name, name, data)) return true;
  }
  return false;
}

}  // namespace

HANDLE PosixServices::FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string_view text(pattern, ::strnlen(pattern, internal::kMaxPathBytes + 1));
  const std::size_t nameStart = NameStart(text, codePage_);
  const std::string_view name = text.substr(nameStart);
  if (name.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  auto search = std::make_unique<DirectorySearch>();
  if (!internal::HasWildcards(name)) {
    ResolvedPath p;
    if (!Resolve(pattern, &p)) return INVALID_HANDLE_VALUE;
    const std::string entry = p.FinalName();
    if (entry.empty() || !DescribeEntry(AT_FDCWD, p.host.c_str(), entry, data)) {
      Fail(entry.empty() ? ERROR_FILE_NOT_FOUND : internal::PathError(errno, p.host));
      return INVALID_HANDLE_VALUE;
    }
    search->exactName = true;
    return handles_.Add(std::move(search));
  }

  ResolvedPath directory;
  const std::string directoryText(text.substr(0, nameStart));
  if (!Resolve(directoryText.empty() ? "." : directoryText.c_str(), &directory)) {
    return INVALID_HANDLE_VALUE;
  }
  const int fd = ::open(directory.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : internal::Win32Error(errno));
    return INVALID_HANDLE_VALUE;
  }
  search->dir = ::fdopendir(fd);
  if (search->dir == nullptr) {
    Fail(internal::Win32Error(errno));
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  search->pattern = std::string(name);
  // Windows reports "." and ".." everywhere but at the root of a volume.
  search->pendingDots = directory.IsRoot() && directory.kind != ResolvedPath::Kind::kHost ? 0 : 2;
  if (!NextEntry(*search, codePage_, data)) {
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return handles_.Add(std::move(search));
}

BOOL PosixServices::FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  DirectorySearch* search = handles_.Get<DirectorySearch>(find);
  if (search == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (search->exactName || !NextEntry(*search, codePage_, data)) {
    return Fail(ERROR_NO_MORE_FILES);
  }
  return 1;
}

BOOL PosixServices::FindClose(HANDLE find) {
  if (handles_.Get<DirectorySearch>(find) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  handles_.Remove(find);
  return 1;
}

}  // namespace os
