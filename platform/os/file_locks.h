// The sharing rule of an open: an exclusive open (share mode 0) keeps every
// other open out and is refused while anyone else holds the file; a shared
// open is refused only while someone holds it exclusively. Held through
// flock(2) and an open-file-description lock (fcntl(2) F_OFD_SETLK), so that
// programs on the host that lock either way see the file as taken.
#pragma once

#include "platform/os/services.h"

namespace os::internal {

// ERROR_SUCCESS or ERROR_SHARING_VIOLATION (never blocks). The locks go
// with the descriptor: closing it releases them.
DWORD LockExclusive(int fd, bool writable);
DWORD LockShared(int fd, bool readable);

}  // namespace os::internal
