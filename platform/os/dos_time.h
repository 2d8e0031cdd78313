// FILETIME arithmetic: host time stamps, the packed MS-DOS date and time, and
// the local-time offset.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/os/services.h"

namespace os::internal {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 (FILETIME zero) to 1970-01-01 (the Unix epoch).
constexpr std::int64_t kFileTimeToUnixSeconds = 11'644'473'600;
// FILETIME values with the top bit set are not times (Win32 rejects them).
constexpr std::uint64_t kMaxFileTimeTicks = 0x7FFFFFFFFFFFFFFFull;

// The packed form covers 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
constexpr int kDosFirstYear = 1980;
constexpr int kDosLastYear = 2107;

std::uint64_t Ticks(const FILETIME& time);
FILETIME FromTicks(std::uint64_t ticks);

// A host time stamp as FILETIME; times before 1601 become 1601-01-01.
FILETIME FromTimespec(const timespec& time);
// False for a FILETIME that is no time.
bool ToTimespec(const FILETIME& time, timespec* out);

bool PackDosDateTime(const FILETIME& time, WORD* dosDate, WORD* dosTime);
bool UnpackDosDateTime(WORD dosDate, WORD dosTime, FILETIME* time);

// Seconds east of UTC in the C library's time zone at this moment. Both
// directions of the local-time conversion use the same offset, as Win32
// does, so a round trip through local time is exact.
long CurrentUtcOffset();

}  // namespace os::internal
