#include "storage.h"

#include <vector>

#include "cfpress.h"
#include "platform/cfb/storage_service.h"
#include "platform/os/services.h"

namespace cfpress {
namespace {

// Sharing is denied to everyone for the whole call: nobody may change the
// source while it is read, and nobody sees the target half written.
constexpr cfb::DWORD kOpenMode = cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;  // 0x12
constexpr cfb::DWORD kCreateMode =
    cfb::STGM_CREATE | cfb::STGM_READWRITE | cfb::STGM_SHARE_EXCLUSIVE;  // 0x1012

// Holds one storage reference and releases it on every way out.
class StorageRef {
 public:
  StorageRef() = default;
  StorageRef(const StorageRef&) = delete;
  StorageRef& operator=(const StorageRef&) = delete;
  ~StorageRef() {
    if (storage_ == nullptr) return;
    try {
      storage_->Release();
    } catch (...) {
      // Nothing is left to report: the step's code has been decided.
    }
  }

  cfb::IStorage** out() { return &storage_; }
  cfb::IStorage* get() const { return storage_; }

 private:
  cfb::IStorage* storage_ = nullptr;
};

// The path as the storage service takes it: UTF-16 from the ANSI code page,
// zero-terminated. Empty when the conversion fails, which the caller treats
// as a failure of its step.
std::vector<char16_t> Widen(const std::string& path) {
  std::vector<char16_t> wide;
  if (path.empty()) {
    wide.push_back(u'\0');
    return wide;
  }
  os::Services& services = os::services();
  const int length = static_cast<int>(path.size());
  if (path.size() > static_cast<std::size_t>(length)) return wide;
  const int needed = services.MultiByteToWideChar(os::CP_ACP, 0, path.data(), length, nullptr, 0);
  if (needed <= 0) return wide;
  wide.resize(static_cast<std::size_t>(needed) + 1);
  const int written =
      services.MultiByteToWideChar(os::CP_ACP, 0, path.data(), length, wide.data(), needed);
  if (written != needed) {
    wide.clear();
    return wide;
  }
  wide[static_cast<std::size_t>(needed)] = u'\0';
  return wide;
}

std::int32_t OpenFailureCode(cfb::HRESULT result) {
  if (result == cfb::STG_E_FILENOTFOUND) return crSourceNotFound;
  if (result == cfb::STG_E_FILEALREADYEXISTS) return crSourceNotStorage;
  return crSourceOpenFailed;
}

}  // namespace

std::int32_t CompactStorage(const std::string& Source, const std::string& Target) noexcept {
  // Declared in this order so that the target is released before the source.
  StorageRef source_storage;
  StorageRef target_storage;
  // The code of the step under way; an exception out of it fails that step.
  std::int32_t failure = crSourceOpenFailed;
  try {
    {
      const std::vector<char16_t> name = Widen(Source);
      if (name.empty()) return crSourceOpenFailed;
      const cfb::HRESULT result =
          cfb::StgOpenStorage(name.data(), nullptr, kOpenMode, nullptr, 0, source_storage.out());
      if (result != cfb::S_OK) return OpenFailureCode(result);
      if (source_storage.get() == nullptr) return crSourceOpenFailed;
    }

    failure = crTargetCreateFailed;
    {
      const std::vector<char16_t> name = Widen(Target);
      if (name.empty()) return crTargetCreateFailed;
      const cfb::HRESULT result =
          cfb::StgCreateDocfile(name.data(), kCreateMode, 0, target_storage.out());
      if (result != cfb::S_OK || target_storage.get() == nullptr) return crTargetCreateFailed;
    }

    failure = crCopyFailed;
    const cfb::HRESULT result =
        source_storage.get()->CopyTo(0, nullptr, nullptr, target_storage.get());
    return result == cfb::S_OK ? crOk : crCopyFailed;
  } catch (...) {
    return failure;
  }
}

}  // namespace cfpress
