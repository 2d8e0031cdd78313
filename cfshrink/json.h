// The machine-readable report (--json).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cfshrink/outcome.h"

namespace cfshrink {

// Appends `text` as a JSON string literal. Valid UTF-8 passes through;
// control characters, quotes and backslashes are escaped; each byte that is
// not part of valid UTF-8 becomes the lone surrogate \udc80..\udcff, the
// same escape the OS layer uses for such names, so a reader can map it back
// to the original bytes (Python: surrogateescape).
void AppendJsonString(std::string& out, std::string_view text);

// {"files": [...], "before": N, "after": N}, followed by a newline.
std::string JsonReport(const std::vector<FileOutcome>& outcomes);

}  // namespace cfshrink
