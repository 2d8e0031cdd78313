/*
 * Upper-cases UTF-16 code units and orders sibling names with them. ASCII letters are shifted
 * directly and other code units are looked up in a table, and CompareNames compares length before
 * any code unit.
 */
#include "platform/cfb/name.h"

#include <algorithm>
#include <iterator>

namespace cfb {
namespace {

struct CaseMapping {
  char16_t from;
  char16_t to;
};

constexpr CaseMapping kUpcase[] = {
#include "platform/cfb/upcase_table.inc"
};

}  // namespace

char16_t UpcaseCodeUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // The binary search needs kUpcase sorted ascending by `from`; a code unit with no entry is
  // returned unchanged.
  auto it = std::lower_bound(std::begin(kUpcase), std::end(kUpcase), c,
                             [](const CaseMapping& m, char16_t v) { return m.from < v; });
  return (it != std::end(kUpcase) && it->from == c) ? it->to : c;
}

int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Length decides first, so u"B" sorts before u"AA" whatever their letters.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpcaseCodeUnit(a[i]);
    char16_t y = UpcaseCodeUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace cfb
