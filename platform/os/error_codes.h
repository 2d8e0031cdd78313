// The one place where errno values become Win32 error codes.
#pragma once

#include <string>

#include "platform/os/services.h"

namespace os::internal {

// `err` as the Win32 code a caller of the services expects.
DWORD Win32Error(int err);

// ENOENT splits in two on Windows: the final name is missing (2) or a
// directory on the way to it is (3).
DWORD NotFoundError(const std::string& hostPath);

// Win32Error, with ENOENT split by NotFoundError.
DWORD PathError(int err, const std::string& hostPath);

}  // namespace os::internal
