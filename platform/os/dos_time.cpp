/*
 * Converts between FILETIME ticks (100 ns units since 1601), host timespec values and the packed
 * MS-DOS date and time, and reads the local offset from UTC. Ticks and FromTicks join and split
 * the two 32-bit halves of a FILETIME. The timespec and DOS conversions shift the epoch by
 * kFileTimeToUnixSeconds, and the DOS conversions also turn day counts into calendar dates through
 * the civil-date helpers.
 */
#include "platform/os/dos_time.h"

namespace os::internal {
namespace {

// Days since 1970-01-01 for a proleptic Gregorian date, and back
// (H. Hinnant's civil-date algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end of a year; January and February
  // count as the year before, so 2000-02-29 becomes day 365 of year 1999.
  y -= m <= 2;
  // Floor division for negative years, so that each 400-year era of 146097 days starts in a year
  // divisible by 400.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: (153 * mp + 2) / 5 is the number of days before month mp, e.g.
  // May (mp 2) gives 308 / 5 = 61, which is 31 + 30.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so the result is 0 for
  // 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is not a leap year, but 2000 is.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t ticks) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

FILETIME FromTimespec(const timespec& time) {
  const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + kFileTimeToUnixSeconds;
  // Time stamps before 1601 clamp to tick 0 rather than wrapping round in the unsigned product
  // below.
  if (seconds < 0) return FromTicks(0);
  return FromTicks(static_cast<std::uint64_t>(seconds) * kTicksPerSecond +
                   static_cast<std::uint64_t>(time.tv_nsec) / 100);
}

bool ToTimespec(const FILETIME& time, timespec* out) {
  const std::uint64_t ticks = Ticks(time);
  if (ticks > kMaxFileTimeTicks) return false;
  out->tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) -
                                    kFileTimeToUnixSeconds);
  out->tv_nsec = static_cast<long>(ticks % kTicksPerSecond) * 100;
  return true;
}

bool PackDosDateTime(const FILETIME& time, WORD* dosDate, WORD* dosTime) {
  const std::uint64_t ticks = Ticks(time);
  if (ticks > kMaxFileTimeTicks) return false;
  const std::int64_t seconds =
      static_cast<std::int64_t>(ticks / kTicksPerSecond) - kFileTimeToUnixSeconds;
  // Floor division, so a time before 1970 falls on the previous day with inDay in 0..86399; e.g.
  // -1 second gives day -1 and inDay 86399.
  const std::int64_t days =
      seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
  const std::int64_t inDay = seconds - days * kSecondsPerDay;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  if (y < kDosFirstYear || y > kDosLastYear) return false;
  // Hours take 5 bits, minutes 6, and seconds are halved into 5 bits, so an odd second is lost:
  // 13:45:07 packs a seconds field of 3 and unpacks as 13:45:06. The date packs the year offset
  // from 1980 into 7 bits, the month into 4 and the day into 5.
  const unsigned hour = static_cast<unsigned>(inDay / 3600);
  const unsigned minute = static_cast<unsigned>(inDay / 60 % 60);
  const unsigned second = static_cast<unsigned>(inDay % 60);
  *dosDate = static_cast<WORD>(((y - kDosFirstYear) << 9) | (m << 5) | d);
  *dosTime = static_cast<WORD>((hour << 11) | (minute << 5) | (second / 2));
  return true;
}

bool UnpackDosDateTime(WORD dosDate, WORD dosTime, FILETIME* time) {
  const std::int64_t y = kDosFirstYear + (dosDate >> 9);
  const unsigned m = (dosDate >> 5) & 0x0F;
  // A zero month or day, as in an all-zero date word, fails the check below.
  const unsigned d = dosDate & 0x1F;
  const unsigned hour = dosTime >> 11;
  const unsigned minute = (dosTime >> 5) & 0x3F;
  const unsigned second = (dosTime & 0x1F) * 2;
  // Rejects fields that fit their bits but name no real time, such as February 30 or a seconds
  // field of 30 (60 seconds).
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  // The year is at least 1980 here, so the count of seconds from 1601 is never negative before the
  // unsigned cast.
  const std::int64_t seconds = DaysFromCivil(y, m, d) * kSecondsPerDay + hour * 3600 + minute * 60 +
                               second + kFileTimeToUnixSeconds;
  *time = FromTicks(static_cast<std::uint64_t>(seconds) * kTicksPerSecond);
  return true;
}

long CurrentUtcOffset() {
  const time_t now = ::time(nullptr);
  struct tm local;
  // If the local time cannot be computed, the offset is taken as 0, which means UTC.
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace os::internal
