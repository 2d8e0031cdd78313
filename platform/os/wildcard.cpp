/*
 * Matches a search pattern against a name by first turning both into sequences of case-folded
 * characters through the code page, so a multi-byte character is one unit for '?'. It then runs an
 * iterative glob on them, and if that fails and the pattern ends in ".*", it tries again without
 * those two characters, so "brief.*" matches "brief".
 */
#include "platform/os/wildcard.h"

#include <cstdint>
#include <vector>

namespace os::internal {
namespace {

constexpr std::uint32_t kAnyRun = '*';
constexpr std::uint32_t kAnyOne = '?';

std::vector<std::uint32_t> Characters(std::string_view s, const CodePage& codePage) {
  std::vector<std::uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = codePage.CharLength(s, i);
    out.push_back(codePage.Fold(codePage.CharAt(s, i, n)));
    i += n;
  }
  return out;
}

// Iterative glob with one backtrack point: linear in practice, and at worst
// pattern length times name length, never exponential.
bool Glob(const std::vector<std::uint32_t>& p, const std::vector<std::uint32_t>& n) {
  std::size_t pi = 0, ni = 0;
  std::size_t starP = SIZE_MAX, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == kAnyRun) {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == kAnyOne || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (starP != SIZE_MAX) {
      pi = starP + 1;
      // On a mismatch after a '*', that star takes one more name character and the pattern
      // restarts just after it.
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == kAnyRun) ++pi;
  return pi == p.size();
}

}  // namespace

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool MatchesWildcard(std::string_view pattern, std::string_view name, const CodePage& codePage) {
  const auto p = Characters(pattern, codePage);
  const auto n = Characters(name, codePage);
  if (Glob(p, n)) return true;
  if (p.size() >= 2 && p[p.size() - 2] == '.' && p.back() == kAnyRun) {
    return Glob(std::vector<std::uint32_t>(p.begin(), p.end() - 2), n);
  }
  return false;
}

}  // namespace os::internal
