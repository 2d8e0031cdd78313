// The library's only export.

#include "cfpress.h"

#include <string>

#include "storage.h"

extern "C" __attribute__((visibility("default"))) int32_t Compress(const char* Source,
                                                                   const char* Target,
                                                                   int32_t /*Reserved*/) {
  try {
    // Own copies: the caller's buffers are not referenced after the copy.
    const std::string target = Target != nullptr ? Target : "";
    const std::string source = Source != nullptr ? Source : "";
    return cfpress::CompactStorage(source, target);
  } catch (...) {
    // Nothing has been opened yet, so nothing at Target has been touched:
    // that is the outcome of a failed open.
    return crSourceOpenFailed;
  }
}
