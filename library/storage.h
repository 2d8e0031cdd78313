// The three steps of a compaction: open the source compound file, create the
// target afresh, copy the source's whole root storage into it.
#pragma once

#include <cstdint>
#include <string>

namespace cfpress {

// Returns one of the result codes of cfpress.h and nothing else; never throws.
// Both storages are closed again when it returns, whatever happened.
std::int32_t CompactStorage(const std::string& Source, const std::string& Target) noexcept;

}  // namespace cfpress
