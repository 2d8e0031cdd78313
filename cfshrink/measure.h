// The exact size a file would have after compaction, computed from its tree
// without writing anything.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cfb/storage_service.h"

namespace cfshrink {

// `path` is an 8-bit path as the OS layer takes it.
cfb::HRESULT MeasureCompacted(const std::string& path, std::uint64_t* size);

}  // namespace cfshrink
