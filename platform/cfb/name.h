// Element names as the format orders and compares them (MS-CFB 2.6.4).
#pragma once

#include <string>

namespace cfb {

// The upper case of one UTF-16 code unit under the format's simple case
// mapping; surrogates and code units without one map to themselves.
char16_t UpcaseCodeUnit(char16_t c);

// Sibling order: shorter names first, then code unit by code unit on the
// upper-cased values. Returns <0, 0 or >0; 0 means the names collide.
int CompareNames(const std::u16string& a, const std::u16string& b);

}  // namespace cfb
