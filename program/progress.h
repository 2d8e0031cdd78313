// The share of a walk that is done, as the progress bar shows it.
#pragma once

#include <cstdint>

#include "platform/ui/exceptions.h"

namespace qbatch {

// Raised when a share of nothing is asked for: the walk's own count found no
// step, yet a step was done (the directory gained entries after the count).
class EZeroDivide : public ui::Exception {
 public:
  EZeroDivide();
};

// The truncation toward zero of (done / total) * 100, where both the quotient
// and the product are rounded to the 80-bit extended format (64-bit
// significand, nearest, ties to even). Users see this number, so it must not
// depend on the machine: 53 of 100 is 52 and 29 of 100 is 29 everywhere.
// A done count above the total gives a value above 100 (clamped to the
// int32 range); a total of 0 raises EZeroDivide.
std::int32_t ProgressValue(std::int32_t done, std::int32_t total);

// The same value computed with integers alone; ProgressValue uses it where
// long double is not the extended format.
std::int32_t ProgressValueExact(std::int32_t done, std::int32_t total);

}  // namespace qbatch
