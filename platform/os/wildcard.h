// The directory search's name match: '*' takes any run of characters, '?'
// one character, letter case is ignored, and a pattern ending in ".*" also
// takes the name without that dot ("*.*" takes every name).
#pragma once

#include <string_view>

#include "platform/os/code_page.h"

namespace os::internal {

bool HasWildcards(std::string_view pattern);
bool MatchesWildcard(std::string_view pattern, std::string_view name, const CodePage& codePage);

}  // namespace os::internal
