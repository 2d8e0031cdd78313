// The copy that replaces a file: the new contents go into a fresh file
// beside the target, which is flushed and then renamed over it, so the
// target is at every instant either the old file or the complete new one.
#pragma once

#include <string>

#include "platform/os/services.h"

namespace os::internal {

// Host paths. A target that is a symbolic link has the file it names
// replaced; the link stays. The replaced file keeps its owner, group,
// permission bits and extended attributes; the last-write time is the
// source's. Returns ERROR_SUCCESS or the Win32 code of the failure, with the
// target untouched and no temporary file left.
DWORD CopyReplacing(const std::string& source, const std::string& target, bool failIfExists);

}  // namespace os::internal
