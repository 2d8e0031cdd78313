#include "program/progress.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace qbatch {

namespace {

constexpr int kExtendedDigits = 64;
constexpr std::int64_t kPercent = 100;

__extension__ typedef unsigned __int128 u128;

std::int32_t Clamp(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

int BitWidth(u128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

// Rounds `value` (followed by further non-zero bits when `sticky`) to
// kExtendedDigits significant bits, nearest, ties to even; returns the
// significand and adds the number of dropped bits to `shift`.
u128 RoundToExtended(u128 value, bool sticky, int& shift) {
  const int excess = BitWidth(value) - kExtendedDigits;
  if (excess <= 0) return value;
  u128 kept = value >> excess;
  const u128 rest = value & ((u128{1} << excess) - 1);
  const u128 half = u128{1} << (excess - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  shift += excess;
  if (BitWidth(kept) > kExtendedDigits) {
    kept >>= 1;
    ++shift;
  }
  return kept;
}

}  // namespace

EZeroDivide::EZeroDivide() : ui::Exception("Floating point division by zero") {}

std::int32_t ProgressValueExact(std::int32_t done, std::int32_t total) {
  if (total == 0) throw EZeroDivide();
  if (done == 0) return 0;
  const bool negative = (done < 0) != (total < 0);
  const auto d = static_cast<std::uint64_t>(std::llabs(done));
  const auto t = static_cast<std::uint64_t>(std::llabs(total));

  // The quotient done/total = scaled/t * 2^-s with at least 66 bits before
  // the point, so the remainder only decides ties. Both counts are at most
  // 2^31, so d << s stays below 2^98.
  const int s = kExtendedDigits + 2 - std::bit_width(d) + std::bit_width(t);
  const u128 scaled = u128{d} << s;
  int quotientShift = 0;
  const u128 quotient = RoundToExtended(scaled / t, scaled % t != 0, quotientShift);
  int productShift = quotientShift;
  const u128 product = RoundToExtended(quotient * kPercent, false, productShift);
  const int exponent = productShift - s;
  std::int64_t magnitude;
  if (exponent >= 0) {
    magnitude = exponent >= 40
                    ? std::numeric_limits<std::int64_t>::max()
                    : static_cast<std::int64_t>(std::min<u128>(
                          product << exponent, u128{std::numeric_limits<std::int64_t>::max()}));
  } else {
    magnitude = -exponent >= 128 ? 0 : static_cast<std::int64_t>(product >> -exponent);
  }
  return Clamp(negative ? -magnitude : magnitude);
}

std::int32_t ProgressValue(std::int32_t done, std::int32_t total) {
  if constexpr (std::numeric_limits<long double>::digits == kExtendedDigits &&
                std::numeric_limits<long double>::radix == 2) {
    if (total == 0) throw EZeroDivide();
    // Two operations, each rounded to the extended format (x87 with its
    // default 64-bit precision control).
    const long double quotient = static_cast<long double>(done) / static_cast<long double>(total);
    const long double product = quotient * static_cast<long double>(kPercent);
    const long double limit = std::numeric_limits<std::int32_t>::max();
    if (product > limit) return std::numeric_limits<std::int32_t>::max();
    if (product < -limit - 1) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(product);
  } else {
    return ProgressValueExact(done, total);
  }
}

}  // namespace qbatch
