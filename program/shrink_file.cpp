#include "program/shrink_file.h"

#include "library/include/cfpress.h"
#include "platform/os/services.h"
#include "platform/os/sysutils.h"
#include "platform/ui/exceptions.h"

namespace qbatch {

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr std::int32_t kNoAge = -1;
// Compress ignores it; we pass what every caller has always passed.
constexpr std::int32_t kCompressReserved = 1;

// The file name within `path` (after the last separator).
std::string NamePart(const std::string& path) {
  const std::size_t last = os::LastDelimiter("\\/:", path);
  return last == std::string::npos ? path : path.substr(last + 1);
}

// Sets the last-write time of an open file from a packed DOS age; any
// failure leaves the time as it is.
void SetLastWriteTime(os::Services& sys, os::HANDLE file, std::int32_t age) {
  if (age == kNoAge) return;
  const auto packed = static_cast<std::uint32_t>(age);
  os::FILETIME local;
  os::FILETIME utc;
  if (!sys.DosDateTimeToFileTime(static_cast<os::WORD>(packed >> 16),
                                 static_cast<os::WORD>(packed & 0xFFFF), &local) ||
      !sys.LocalFileTimeToFileTime(&local, &utc)) {
    return;
  }
  sys.SetFileTime(file, nullptr, nullptr, &utc);
}

// Gives the compacted copy the document's date before it replaces the
// document, so the replacement carries the date with it: if the run ends
// between the copy back and the final restore, the date is still right.
void StampCopy(os::Services& sys, const std::string& tempPath, std::int32_t age) {
  if (age == kNoAge) return;
  const os::HANDLE file = sys.CreateFileA(tempPath.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                                          os::OPEN_EXISTING, os::FILE_ATTRIBUTE_NORMAL);
  if (file == os::INVALID_HANDLE_VALUE) return;
  SetLastWriteTime(sys, file, age);
  sys.CloseHandle(file);
}

}  // namespace

std::int32_t FileAge(const std::string& path) {
  os::Services& sys = os::services();
  os::WIN32_FIND_DATAA found;
  const os::HANDLE search = sys.FindFirstFileA(path.c_str(), &found);
  if (search == os::INVALID_HANDLE_VALUE) return kNoAge;
  // The search matches without regard to case (and a Linux name may hold
  // wildcard characters), so "Brief.doc" may find "brief.doc" first; prefer
  // the entry whose name is exactly the one asked for.
  const std::string name = NamePart(path);
  os::WIN32_FIND_DATAA entry = found;
  while (name != entry.cFileName && sys.FindNextFileA(search, &entry)) {
    if (name == entry.cFileName) found = entry;
  }
  sys.FindClose(search);

  if ((found.dwFileAttributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0) return kNoAge;
  os::FILETIME local;
  os::WORD dosDate = 0;
  os::WORD dosTime = 0;
  if (!sys.FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) ||
      !sys.FileTimeToDosDateTime(&local, &dosDate, &dosTime)) {
    return kNoAge;
  }
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(dosDate) << 16) | dosTime);
}

std::int32_t ShrinkFile(const std::string& Path) {
  const std::string TempPath = Path + kTempSuffix;
  const std::int32_t SavedAge = FileAge(Path);
  const std::int32_t code = Compress(Path.c_str(), TempPath.c_str(), kCompressReserved);

  os::Services& sys = os::services();
  if (code != crOk) {
    // Also removes a copy left over from an earlier run when the library
    // failed before creating its own.
    sys.DeleteFileA(TempPath.c_str());
  } else {
    StampCopy(sys, TempPath, SavedAge);
    // The copy replaces the document atomically; when it fails, the .tmp
    // keeps the complete compacted copy and the document is untouched.
    if (sys.CopyFileA(TempPath.c_str(), Path.c_str(), false)) {
      sys.DeleteFileA(TempPath.c_str());
    }
  }

  const os::HANDLE file = sys.CreateFileA(Path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                                          os::OPEN_EXISTING, os::FILE_ATTRIBUTE_NORMAL);
  if (file == os::INVALID_HANDLE_VALUE) throw ui::EFOpenError(Path);
  SetLastWriteTime(sys, file, SavedAge);
  sys.CloseHandle(file);
  return code;
}

}  // namespace qbatch
