/*
 * Implements the sysutils helpers for directory search, path splitting, case mapping, text
 * comparison, existence checks and the current directory, with every OS call going through
 * services(), so a ScopedServices replacement sees all of them. A search starts with FindFirst,
 * which records which special attributes to skip and opens the search; FindMatchingFile then steps
 * past skipped entries and fills Time, Size, Attr and Name. FindNext continues the same search,
 * and FindClose ends it. Path scanning uses IsLeadByte so that double-byte characters are stepped
 * over as pairs.
 */
#include "platform/os/sysutils.h"

#include <vector>

namespace os {
namespace {

// An entry carrying any of these bits is skipped unless the caller asked for that bit; an entry
// with none of them always passes.
constexpr int kSpecialAttributes = faHidden | faSysFile | faVolumeID | faDirectory;

bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Skips entries carrying an attribute the caller did not ask for, then
// fills the record from the entry found.
int FindMatchingFile(TSearchRec& f) {
  Services& s = services();
  // When only excluded entries remain, the result is the error FindNextFileA leaves, not 0.
  while ((f.FindData.dwFileAttributes & static_cast<DWORD>(f.ExcludeAttr)) != 0) {
    if (!s.FindNextFileA(f.FindHandle, &f.FindData)) return static_cast<int>(s.GetLastError());
  }
  FILETIME local;
  WORD date = 0, time = 0;
  if (s.FileTimeToLocalFileTime(&f.FindData.ftLastWriteTime, &local) &&
      s.FileTimeToDosDateTime(&local, &date, &time)) {
    // The DOS date goes in the high 16 bits and the time in the low 16: date 0x5A21 with time
    // 0x6000 gives 0x5A216000. Time is -1 if either conversion fails.
    f.Time = static_cast<int>((static_cast<unsigned>(date) << 16) | time);
  } else {
    f.Time = -1;
  }
  // High 1 with low 0 gives 4294967296.
  f.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(f.FindData.nFileSizeHigh) << 32) |
                                     f.FindData.nFileSizeLow);
  f.Attr = static_cast<int>(f.FindData.dwFileAttributes);
  f.Name = f.FindData.cFileName;
  return 0;
}

std::string MapCase(const std::string& s, bool upper) {
  std::string out = s;
  // An empty string comes back as an empty copy without calling services().
  if (out.empty()) return out;
  if (upper) {
    services().CharUpperBuffA(out.data(), static_cast<DWORD>(out.size()));
  } else {
    services().CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
  }
  return out;
}

// In a double-byte code page only the ASCII letters change, stepping over
// pairs so that no trail byte is touched.
std::string MapFileNameCase(const std::string& s, bool upper) {
  if (services().GetACP() == CP_UTF8) return MapCase(s, upper);
  std::string out = s;
  for (std::size_t i = 0; i < out.size();) {
    if (IsLeadByte(out[i]) && i + 1 < out.size()) {
      i += 2;
      continue;
    }
    char& c = out[i++];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

int Compare(const std::string& a, const std::string& b, DWORD flags) {
  // CompareStringA answers 1, 2 or 3; subtracting CSTR_EQUAL turns these into -1, 0 or 1.
  return services().CompareStringA(LOCALE_USER_DEFAULT, flags, a.data(), static_cast<int>(a.size()),
                                   b.data(), static_cast<int>(b.size())) -
         CSTR_EQUAL;
}

}  // namespace

int FindFirst(const std::string& path, int attr, TSearchRec& f) {
  // With attr = faDirectory, hidden, system and volume entries are excluded, but directories are
  // not.
  f.ExcludeAttr = ~attr & kSpecialAttributes;
  Services& s = services();
  // An embedded NUL would cut the name short at c_str(), so it is refused. The handle is still set
  // so that FindClose stays harmless.
  if (HasNul(path)) {
    f.FindHandle = INVALID_HANDLE_VALUE;
    return static_cast<int>(ERROR_INVALID_NAME);
  }
  f.FindHandle = s.FindFirstFileA(path.c_str(), &f.FindData);
  if (f.FindHandle == INVALID_HANDLE_VALUE) return static_cast<int>(s.GetLastError());
  const int result = FindMatchingFile(f);
  // After a failed FindFirst the search is already closed.
  if (result != 0) FindClose(f);
  return result;
}

int FindNext(TSearchRec& f) {
  Services& s = services();
  if (!s.FindNextFileA(f.FindHandle, &f.FindData)) return static_cast<int>(s.GetLastError());
  return FindMatchingFile(f);
}

void FindClose(TSearchRec& f) {
  if (f.FindHandle != INVALID_HANDLE_VALUE) {
    services().FindClose(f.FindHandle);
    // Clearing the handle makes a second FindClose do nothing.
    f.FindHandle = INVALID_HANDLE_VALUE;
  }
}

bool IsLeadByte(char c) { return services().IsDBCSLeadByte(static_cast<BYTE>(c)) != 0; }

const char* CharNext(const char* p) {
  if (*p == '\0') return p;
  // A lead byte followed by the terminator advances by one, so the result never passes the NUL.
  if (IsLeadByte(*p) && p[1] != '\0') return p + 2;
  return p + 1;
}

std::size_t LastDelimiter(const std::string& delims, const std::string& s) {
  std::size_t found = std::string::npos;
  for (std::size_t i = 0; i < s.size();) {
    // Skipping the whole pair keeps a trail byte equal to a delimiter from counting. The result is
    // the index of the last match, or npos.
    if (IsLeadByte(s[i]) && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (delims.find(s[i]) != std::string::npos) found = i;
    ++i;
  }
  return found;
}

std::string ExtractFileDrive(const std::string& path) {
  // "C:\dir" gives "C:".
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // Single bytes: the server and share names end at the next two
    // backslashes.
    std::size_t separators = 0;
    std::size_t i = 2;
    for (; i < path.size(); ++i) {
      // "\\server\share\dir" stops at the backslash after share and gives "\\server\share".
      // "\\server\" runs to the end, and the trailing backslash is dropped.
      if (path[i] == '\\' && ++separators == 2) break;
    }
    std::string drive = path.substr(0, i);
    if (!drive.empty() && drive.back() == '\\') drive.pop_back();
    return drive;
  }
  return {};
}

std::string ExtractFileName(const std::string& path) {
  // "C:\dir\a.txt" and "C:a.txt" both give "a.txt".
  const std::size_t i = LastDelimiter("\\:", path);
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t i = LastDelimiter("\\:", path);
  // The delimiter is kept: "C:\dir\a.txt" gives "C:\dir\".
  return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

bool FileExists(const std::string& path) {
  if (HasNul(path)) return false;
  const DWORD attributes = services().GetFileAttributesA(path.c_str());
  // A directory does not count for FileExists.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  if (HasNul(path)) return false;
  const DWORD attributes = services().GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string AnsiLowerFileName(const std::string& s) { return MapFileNameCase(s, false); }
std::string AnsiUpperFileName(const std::string& s) { return MapFileNameCase(s, true); }
std::string AnsiUpperCase(const std::string& s) { return MapCase(s, true); }
std::string AnsiLowerCase(const std::string& s) { return MapCase(s, false); }

int AnsiCompareText(const std::string& a, const std::string& b) {
  return Compare(a, b, NORM_IGNORECASE);
}

int AnsiCompareStr(const std::string& a, const std::string& b) { return Compare(a, b, 0); }

std::string GetCurrentDir() {
  Services& s = services();
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    // When the path fits, n is its length without the NUL. Otherwise n is the size needed, so the
    // buffer grows to n and the call is repeated; 0 means failure and yields "".
    const DWORD n = s.GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n);
  }
}

}  // namespace os
