#include "cfshrink/measure.h"

#include <vector>

#include "platform/os/services.h"

namespace cfshrink {

cfb::HRESULT MeasureCompacted(const std::string& path, std::uint64_t* size) {
  // Widened as the library widens the path it hands to StgOpenStorage, so
  // both name the same file.
  os::Services& sys = os::services();
  const int length = static_cast<int>(path.size()) + 1;
  const int wide_length = sys.MultiByteToWideChar(os::CP_ACP, 0, path.c_str(), length, nullptr, 0);
  if (wide_length <= 0) return cfb::STG_E_INVALIDNAME;
  std::vector<char16_t> wide(static_cast<std::size_t>(wide_length));
  if (sys.MultiByteToWideChar(os::CP_ACP, 0, path.c_str(), length, wide.data(), wide_length) <= 0) {
    return cfb::STG_E_INVALIDNAME;
  }
  return cfb::StgMeasureCompacted(wide.data(), size);
}

}  // namespace cfshrink
