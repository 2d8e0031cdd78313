/*
 * Holds the POSIX services' shared plumbing: a per-thread last error, path resolution under a
 * lock, and the drive, volume, time and text calls. The constructor builds a DriveTable from the
 * given or live mounts, passes it with the code page to paths_, and seeds the current directory
 * from the process's working directory. Path-taking calls go through Resolve, which bounds the
 * length and consults paths_ while holding pathsMutex_; failures store a Win32 code through Fail
 * for GetLastError to read. Text calls go to codePage_, or to the UTF-8 page that PageFor picks.
 */
#include "platform/os/posix_services.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/os/dos_time.h"
#include "platform/os/error_codes.h"
#include "platform/os/file_info.h"

namespace os {
namespace {

using internal::ResolvedPath;

// Per thread, like the Windows last error, so one thread's failure never overwrites another's.
thread_local DWORD lastError = ERROR_SUCCESS;
// Atomic so concurrent SetErrorMode calls each get a consistent previous value.
std::atomic<UINT> errorMode{0};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsCaseInsensitive(const std::string& fsType) {
  // File systems that match names regardless of case but keep the case given.
  return fsType == "vfat" || fsType == "msdos" || fsType == "exfat" || fsType == "ntfs" ||
         fsType == "ntfs3";
}

// Disc formats reported with neither case flag.
bool KeepsNoCase(const std::string& fsType) { return fsType == "iso9660" || fsType == "udf"; }

// Copies `text` with its terminating zero into a buffer of `size` bytes.
bool CopyOut(const std::string& text, char* buffer, DWORD size) {
  // A null buffer means the caller does not want this value, which counts as success.
  if (buffer == nullptr) return true;
  // Room is needed for the zero too: a 5-byte label needs a size of 6.
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

std::vector<Mount> MountsFrom(PosixOptions& options) {
  // Mounts given in the options are moved out and used; otherwise the running system's table is
  // read.
  return options.mounts ? std::move(*options.mounts) : internal::ReadMountInfo();
}

}  // namespace

PosixServices::PosixServices(PosixOptions options)
    : codePage_(options.codePage),
      utf8_(CP_UTF8),
      paths_(internal::DriveTable(MountsFrom(options)), codePage_) {
  // One byte over the path limit for the zero; if getcwd fails, no current directory is set and
  // calls that need one fail with ERROR_PATH_NOT_FOUND.
  char cwd[internal::kMaxPathBytes + 1];
  if (::getcwd(cwd, sizeof cwd) != nullptr) paths_.SetCurrent(paths_.FromHost(cwd));
}

PosixServices::~PosixServices() = default;

// Returns 0 so callers can write return Fail(code) for a FALSE result; in bool contexts it reads
// as false.
BOOL PosixServices::Fail(DWORD code) {
  lastError = code;
  return 0;
}

DWORD PosixServices::GetLastError() { return lastError; }
void PosixServices::SetLastError(DWORD code) { lastError = code; }

bool PosixServices::Resolve(const char* path, ResolvedPath* out) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // strnlen stops one past the limit, so an overlong string is caught without scanning all of it.
  const std::size_t length = ::strnlen(path, internal::kMaxPathBytes + 1);
  if (length > internal::kMaxPathBytes) return Fail(ERROR_FILENAME_EXCED_RANGE);
  // paths_ holds the current directory, which SetCurrentDirectoryA changes under this same lock.
  std::lock_guard<std::mutex> lock(pathsMutex_);
  const DWORD error = paths_.Resolve(std::string_view(path, length), out);
  if (error != ERROR_SUCCESS) return Fail(error);
  return true;
}

std::string PosixServices::HostPath(const char* path) {
  ResolvedPath p;
  // An empty string on failure, with the reason left in the last error.
  return Resolve(path, &p) ? p.host : std::string();
}

std::string PosixServices::DrivePath(const char* hostPath) {
  if (hostPath == nullptr) return {};
  std::lock_guard<std::mutex> lock(pathsMutex_);
  return paths_.FromHost(hostPath).Windows();
}

DWORD PosixServices::GetFileAttributesA(const char* path) {
  ResolvedPath p;
  if (!Resolve(path, &p)) return INVALID_FILE_ATTRIBUTES;
  internal::FileInfo info;
  // Follows links, so a link reports its target's attributes.
  if (!internal::StatAt(AT_FDCWD, p.host.c_str(), 0, &info)) {
    Fail(internal::PathError(errno, p.host));
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string name = p.FinalName();
  // For a host-kind path the name is the host path's last component, e.g. "/etc/.bashrc" gives
  // ".bashrc".
  if (p.kind == ResolvedPath::Kind::kHost) name = p.host.substr(p.host.find_last_of('/') + 1);
  return internal::AttributesOf(name, info, false);
}

// ---- Times ----

BOOL PosixServices::FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (utc == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Read as signed, a FILETIME above the signed range turns negative and is refused below.
  const auto ticks = static_cast<std::int64_t>(internal::Ticks(*utc));
  // The offset in force now is applied to every time; an offset of 3600 s adds 3600 *
  // kTicksPerSecond ticks.
  const std::int64_t shifted = ticks + internal::CurrentUtcOffset() * internal::kTicksPerSecond;
  if (ticks < 0 || shifted < 0) return Fail(ERROR_INVALID_PARAMETER);
  *local = internal::FromTicks(static_cast<std::uint64_t>(shifted));
  return 1;
}

BOOL PosixServices::LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (utc == nullptr || local == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto ticks = static_cast<std::int64_t>(internal::Ticks(*local));
  // The same check as above, shifting the other way, so a result before tick zero is refused.
  const std::int64_t shifted = ticks - internal::CurrentUtcOffset() * internal::kTicksPerSecond;
  if (ticks < 0 || shifted < 0) return Fail(ERROR_INVALID_PARAMETER);
  *utc = internal::FromTicks(static_cast<std::uint64_t>(shifted));
  return 1;
}

BOOL PosixServices::FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) {
  WORD date, clock;
  // Both parts are packed before either output is written; a time PackDosDateTime cannot pack
  // fails with nothing written.
  if (time == nullptr || !internal::PackDosDateTime(*time, &date, &clock)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (dosDate != nullptr) *dosDate = date;
  if (dosTime != nullptr) *dosTime = clock;
  return 1;
}

BOOL PosixServices::DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) {
  if (time == nullptr || !internal::UnpackDosDateTime(dosDate, dosTime, time)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return 1;
}

// ---- Current directory ----

DWORD PosixServices::GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
  std::string text;
  {
    // The text is copied out under the lock so the buffer work happens outside it.
    std::lock_guard<std::mutex> lock(pathsMutex_);
    // Fail's 0 is the failure return, since a real length is never 0.
    if (!paths_.current()) return Fail(ERROR_PATH_NOT_FOUND);
    text = paths_.current()->Windows();
  }
  // Too small a buffer returns the size needed with the zero, e.g. "C:\work" (7 characters) needs
  // 8; success returns the length without it.
  if (buffer == nullptr || bufferLength <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

BOOL PosixServices::SetCurrentDirectoryA(const char* path) {
  ResolvedPath p;
  if (!Resolve(path, &p)) return 0;
  struct stat st;
  if (::stat(p.host.c_str(), &st) != 0) return Fail(internal::PathError(errno, p.host));
  // stat follows links, so a link to a directory is accepted.
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  // chdir and SetCurrent happen under one lock, so the process directory and paths_ change
  // together for resolvers on other threads.
  std::lock_guard<std::mutex> lock(pathsMutex_);
  if (::chdir(p.host.c_str()) != 0) return Fail(internal::PathError(errno, p.host));
  paths_.SetCurrent(p);
  return 1;
}

// ---- Drives and volumes ----

DWORD PosixServices::GetLogicalDrives() { return paths_.table().LogicalDrives(); }

// Null means the current directory's drive, "X:" or "X:\" a lettered drive, and a UNC path
// resolving to a network root that drive; anything else, such as "C:\dir", is ERROR_INVALID_NAME.
const internal::Drive* PosixServices::RootDrive(const char* rootPath, DWORD* error) {
  *error = ERROR_SUCCESS;
  if (rootPath == nullptr) {
    std::lock_guard<std::mutex> lock(pathsMutex_);
    if (!paths_.current() || paths_.current()->drive == nullptr) {
      *error = ERROR_PATH_NOT_FOUND;
      return nullptr;
    }
    return paths_.current()->drive;
  }
  const std::string_view s(rootPath, ::strnlen(rootPath, internal::kMaxPathBytes + 1));
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0])) &&
      (s.size() == 2 || (s.size() == 3 && IsSeparator(s[2])))) {
    const internal::Drive* drive = paths_.table().ByLetter(s[0]);
    if (drive == nullptr) *error = ERROR_PATH_NOT_FOUND;
    return drive;
  }
  // A UNC form needs more than its two leading separators.
  if (s.size() > 2 && IsSeparator(s[0]) && IsSeparator(s[1])) {
    ResolvedPath p;
    if (!Resolve(rootPath, &p)) {
      *error = GetLastError();
      return nullptr;
    }
    // A UNC path below the share, such as \\srv\share\dir, is not a root and falls through to an
    // invalid name.
    if (p.kind == ResolvedPath::Kind::kUnc && p.IsRoot()) return p.drive;
  }
  *error = ERROR_INVALID_NAME;
  return nullptr;
}

UINT PosixServices::GetDriveTypeA(const char* rootPath) {
  DWORD error;
  const internal::Drive* drive = RootDrive(rootPath, &error);
  // Any failure, whatever its cause, reports DRIVE_NO_ROOT_DIR.
  return drive == nullptr ? DRIVE_NO_ROOT_DIR : internal::DriveTypeOf(drive->mount);
}

BOOL PosixServices::GetVolumeInformationA(const char* rootPath, char* volumeName,
                                          DWORD volumeNameSize, DWORD* serialNumber,
                                          DWORD* maxComponentLength, DWORD* fileSystemFlags,
                                          char* fileSystemName, DWORD fileSystemNameSize) {
  DWORD error;
  const internal::Drive* drive = RootDrive(rootPath, &error);
  if (drive == nullptr) return Fail(error);
  const Mount& m = drive->mount;
  // Like a drive without its medium: the volume is there but cannot be read.
  struct stat st;
  struct statvfs vfs;
  // A drive whose mount point cannot be examined or is not a directory reports ERROR_NOT_READY.
  if (::stat(m.mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::statvfs(m.mountPoint.c_str(), &vfs) != 0) {
    return Fail(ERROR_NOT_READY);
  }
  // A buffer too small for its text gives ERROR_MORE_DATA; the volume name may already be written
  // when the file-system name fails.
  if (!CopyOut(internal::VolumeLabelOf(m), volumeName, volumeNameSize) ||
      !CopyOut(m.fsType, fileSystemName, fileSystemNameSize)) {
    return Fail(ERROR_MORE_DATA);
  }
  // Folds the high 32 bits of fsid into the low ones with XOR.
  if (serialNumber != nullptr) {
    *serialNumber = static_cast<DWORD>(vfs.f_fsid ^ (vfs.f_fsid >> 32));
  }
  if (maxComponentLength != nullptr) *maxComponentLength = static_cast<DWORD>(vfs.f_namemax);
  // iso9660 and udf report no case flags; FAT, exFAT and NTFS types only preserve case; every
  // other type also searches case-sensitively.
  if (fileSystemFlags != nullptr) {
    *fileSystemFlags = KeepsNoCase(m.fsType) ? 0
                       : IsCaseInsensitive(m.fsType)
                           ? FILE_CASE_PRESERVED_NAMES
                           : FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
  }
  return 1;
}

DWORD PosixServices::WNetGetConnectionA(const char* localName, char* remoteName, DWORD* length) {
  // Only a bare "X:" is accepted. The result is returned and also stored as the last error on
  // failure; success leaves the last error as it was.
  if (localName == nullptr || length == nullptr || std::strlen(localName) != 2 ||
      localName[1] != ':') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR_INVALID_PARAMETER;
  }
  const internal::Drive* drive = paths_.table().ByLetter(localName[0]);
  if (drive == nullptr || drive->remoteName.empty()) {
    SetLastError(ERROR_NOT_CONNECTED);
    return ERROR_NOT_CONNECTED;
  }
  const DWORD needed = static_cast<DWORD>(drive->remoteName.size() + 1);
  // *length receives the size needed with the zero, e.g. \\srv\share (11 characters) needs 12.
  if (remoteName == nullptr || *length < needed) {
    *length = needed;
    SetLastError(ERROR_MORE_DATA);
    return ERROR_MORE_DATA;
  }
  std::memcpy(remoteName, drive->remoteName.c_str(), needed);
  return ERROR_SUCCESS;
}

// Swaps atomically and returns the previous mode.
UINT PosixServices::SetErrorMode(UINT mode) { return errorMode.exchange(mode); }

// ---- Text ----

UINT PosixServices::GetACP() { return codePage_.id(); }

BOOL PosixServices::IsDBCSLeadByte(BYTE byte) { return codePage_.IsLeadByte(byte); }

DWORD PosixServices::CharUpperBuffA(char* text, DWORD length) {
  // Converts in place and returns the given length; a null buffer returns 0.
  if (text == nullptr) return 0;
  codePage_.ToUpper(text, length);
  return length;
}

DWORD PosixServices::CharLowerBuffA(char* text, DWORD length) {
  if (text == nullptr) return 0;
  codePage_.ToLower(text, length);
  return length;
}

int PosixServices::CompareStringA(LCID, DWORD flags, const char* a, int aLength, const char* b,
                                  int bLength) {
  if (a == nullptr || b == nullptr || aLength < -1 || bLength < -1) {
    // Fail's 0 is not one of the CSTR_ results, so it marks failure.
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // -1 means zero-terminated; any other length is taken as given, zeros included.
  const std::string_view sa(a, aLength < 0 ? std::strlen(a) : static_cast<std::size_t>(aLength));
  const std::string_view sb(b, bLength < 0 ? std::strlen(b) : static_cast<std::size_t>(bLength));
  const int order = codePage_.Compare(sa, sb, (flags & NORM_IGNORECASE) != 0);
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

const internal::CodePage* PosixServices::PageFor(UINT codePage) {
  // CP_ACP and the configured page's own id both map to codePage_; any id besides these and
  // CP_UTF8 is unsupported.
  if (codePage == CP_ACP || codePage == codePage_.id()) return &codePage_;
  if (codePage == CP_UTF8) return &utf8_;
  return nullptr;
}

int PosixServices::MultiByteToWideChar(UINT codePage, DWORD, const char* text, int length,
                                       char16_t* wide, int wideLength) {
  const internal::CodePage* page = PageFor(codePage);
  if (page == nullptr || text == nullptr || length == 0 || length < -1 || wideLength < 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // With -1 the terminating zero is included, so it is converted and counted in the result.
  const std::size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(length);
  const std::u16string out = page->Widen(std::string_view(text, n));
  // A wideLength of 0 asks only for the size needed; nothing is written.
  if (wideLength == 0) return static_cast<int>(out.size());
  if (wide == nullptr || out.size() > static_cast<std::size_t>(wideLength)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

int PosixServices::WideCharToMultiByte(UINT codePage, DWORD, const char16_t* wide, int wideLength,
                                       char* text, int length) {
  const internal::CodePage* page = PageFor(codePage);
  if (page == nullptr || wide == nullptr || wideLength == 0 || wideLength < -1 || length < 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // With -1 the terminating zero is included and converted, as in MultiByteToWideChar.
  const std::size_t n = wideLength < 0 ? std::char_traits<char16_t>::length(wide) + 1
                                       : static_cast<std::size_t>(wideLength);
  const std::string out = page->Narrow(std::u16string_view(wide, n));
  // A length of 0 asks only for the size needed; nothing is written.
  if (length == 0) return static_cast<int>(out.size());
  if (text == nullptr || out.size() > static_cast<std::size_t>(length)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(text, out.data(), out.size());
  return static_cast<int>(out.size());
}

}  // namespace os
