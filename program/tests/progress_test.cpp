#include "program/progress.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

namespace qbatch {
namespace {

__extension__ typedef unsigned __int128 u128;

int Width(u128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
}

// Rounds the exact rational num / den (num, den > 0) to a 64-bit significand
// m and exponent e (value m * 2^e), choosing between the two neighbours by
// comparing their exact distances, ties to the even one.
void RoundRational(u128 num, u128 den, u128& m, int& e) {
  e = 0;
  // Scale so that 2^63 <= num / den < 2^64.
  while (num < (den << 63)) {
    num <<= 1;
    --e;
  }
  while (num >= (den << 64)) {
    den <<= 1;
    ++e;
  }
  const u128 low = num / den;
  const u128 below = num - low * den;        // distance to low, times den
  const u128 above = (low + 1) * den - num;  // distance to low + 1, times den
  m = (below < above || (below == above && low % 2 == 0)) ? low : low + 1;
  if (Width(m) > 64) {
    m >>= 1;
    ++e;
  }
}

// trunc(RN64(RN64(done / total) * 100)), from exact integers alone.
std::int64_t Reference(std::uint32_t done, std::uint32_t total) {
  if (done == 0) return 0;
  u128 q;
  int qe;
  RoundRational(done, total, q, qe);
  u128 p;
  int pe;
  RoundRational(q * 100, 1, p, pe);
  const int e = qe + pe;
  return e >= 0 ? static_cast<std::int64_t>(p << e) : static_cast<std::int64_t>(p >> -e);
}

TEST(ProgressValue, MatchesExactExtendedArithmeticUpToAThousand) {
  // The cases users meet: a mistake in either rounding shows up somewhere
  // in here (53/100, 59/100 land just below an integer).
  int mismatches = 0;
  for (std::int32_t total = 1; total <= 1000; ++total) {
    for (std::int32_t done = 0; done <= total; ++done) {
      const std::int64_t want = Reference(done, total);
      if (ProgressValue(done, total) != want || ProgressValueExact(done, total) != want) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << done << "/" << total << ": want " << want << ", got "
                        << ProgressValue(done, total) << " / " << ProgressValueExact(done, total);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ProgressValue, KnownValues) {
  struct Case {
    std::int32_t done, total, want;
  } const cases[] = {
      {1, 3, 33},     {2, 3, 66},     {3, 3, 100},       {53, 100, 52}, {59, 100, 58},
      {106, 200, 52}, {118, 200, 58}, {29, 100, 29},     {57, 100, 57}, {1, 4, 25},
      {0, 7, 0},      {5, 4, 125},    {1000, 1000, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressValue(c.done, c.total), c.want) << c.done << "/" << c.total;
    EXPECT_EQ(ProgressValueExact(c.done, c.total), c.want) << c.done << "/" << c.total;
  }
  // The table above tells the formats apart: in double 29/100 gives 28.
  volatile double d = 29.0 / 100.0;
  EXPECT_EQ(static_cast<int>(d * 100.0), 28);
}

TEST(ProgressValue, LargeCountsAgreeAndClamp) {
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int32_t> count(1, std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 20000; ++i) {
    const std::int32_t total = count(random);
    const std::int32_t done = count(random) % (total + 1);
    ASSERT_EQ(ProgressValue(done, total), Reference(done, total)) << done << "/" << total;
    ASSERT_EQ(ProgressValueExact(done, total), Reference(done, total)) << done << "/" << total;
  }
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(ProgressValue(kMax, 1), kMax);
  EXPECT_EQ(ProgressValueExact(kMax, 1), kMax);
  EXPECT_EQ(ProgressValue(kMax, kMax), 100);
  EXPECT_EQ(ProgressValueExact(kMax, kMax), 100);
}

TEST(ProgressValue, ZeroTotalRaisesInsteadOfDividing) {
  EXPECT_THROW(ProgressValue(1, 0), EZeroDivide);
  EXPECT_THROW(ProgressValueExact(1, 0), EZeroDivide);
  EXPECT_THROW(ProgressValue(0, 0), EZeroDivide);
}

}  // namespace
}  // namespace qbatch
