#include "cfshrink/shrink_one.h"

#include <sys/stat.h>

#include <exception>

#include "cfshrink/measure.h"
#include "library/include/cfpress.h"
#include "platform/cfb/storage_service.h"
#include "platform/os/services.h"
#include "program/shrink_file.h"

namespace cfshrink {
namespace {

constexpr char kTempSuffix[] = ".tmp";

std::optional<std::uint64_t> SizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ReasonForMeasure(cfb::HRESULT hr, const std::string& path) {
  switch (hr) {
    case cfb::STG_E_FILENOTFOUND:
    case cfb::STG_E_PATHNOTFOUND:
      return kReasonVanished;
    case cfb::STG_E_FILEALREADYEXISTS:
      return kReasonNotCompound;
    default:
      return ObstacleOf(path).value_or(kReasonDamaged);
  }
}

FileOutcome PassedOver(const FileToShrink& file, std::string reason) {
  return {file.path, Status::kPassedOver, std::move(reason), file.size, file.size};
}

}  // namespace

std::optional<std::string> ObstacleOf(const std::string& path) {
  os::Services& sys = os::services();
  const os::DWORD attributes = sys.GetFileAttributesA(path.c_str());
  if (attributes == os::INVALID_FILE_ATTRIBUTES) return kReasonVanished;
  if (attributes & os::FILE_ATTRIBUTE_DIRECTORY) return kReasonNotRegular;
  if (attributes & os::FILE_ATTRIBUTE_READONLY) return kReasonReadOnly;
  // The same open the shrinking takes, so the same locks keep it out.
  const os::HANDLE file = sys.CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                                          os::OPEN_EXISTING, os::FILE_ATTRIBUTE_NORMAL);
  if (file == os::INVALID_HANDLE_VALUE) {
    switch (sys.GetLastError()) {
      case os::ERROR_FILE_NOT_FOUND:
      case os::ERROR_PATH_NOT_FOUND:
        return kReasonVanished;
      case os::ERROR_ACCESS_DENIED:
        return kReasonReadOnly;
      default:
        return kReasonInUse;
    }
  }
  sys.CloseHandle(file);
  return std::nullopt;
}

std::string ReasonForCode(int code, const std::string& path) {
  switch (code) {
    case crSourceNotFound:
      return kReasonVanished;
    case crSourceNotStorage:
      return kReasonNotCompound;
    case crSourceOpenFailed:
      return ObstacleOf(path).value_or(kReasonDamaged);
    case crTargetCreateFailed:
      return kReasonNoTemporary;
    default:
      return kReasonDamaged;
  }
}

FileOutcome ShrinkOne(const FileToShrink& file, bool dry_run) {
  try {
    if (auto obstacle = ObstacleOf(file.path)) return PassedOver(file, *obstacle);
    const std::uint64_t before = SizeOf(file.path).value_or(file.size);
    const FileToShrink now{file.path, before};

    std::uint64_t compacted = 0;
    if (cfb::HRESULT hr = MeasureCompacted(file.path, &compacted); hr != cfb::S_OK) {
      return PassedOver(now, ReasonForMeasure(hr, file.path));
    }
    // A copy that is not smaller gains nothing and would only rewrite the
    // document; users expect such a file to stay exactly as it is.
    if (compacted >= before) return {file.path, Status::kMinimal, "", before, before};
    if (dry_run) return {file.path, Status::kShrunk, "", before, compacted};

    int code;
    try {
      code = qbatch::ShrinkFile(file.path);
    } catch (const std::exception&) {
      // The open that restores the date failed; the file itself is either
      // the old one or the complete new one.
      auto after = SizeOf(file.path);
      if (after && *after == compacted && !Exists(file.path + kTempSuffix)) {
        return {file.path, Status::kShrunk, "", before, *after};
      }
      return PassedOver(now, ObstacleOf(file.path).value_or(kReasonInUse));
    }
    if (code != crOk) return PassedOver(now, ReasonForCode(code, file.path));
    // A copy back that failed leaves the compacted copy beside the untouched
    // document; it stays for the user to look at.
    if (Exists(file.path + kTempSuffix)) return PassedOver(now, kReasonNotReplaced);
    const std::uint64_t after = SizeOf(file.path).value_or(before);
    return {file.path, after < before ? Status::kShrunk : Status::kMinimal, "", before, after};
  } catch (const std::exception&) {
    return PassedOver(file, kReasonDamaged);
  }
}

}  // namespace cfshrink
