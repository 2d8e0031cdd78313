// The human-readable report: the summary on stdout and the list of files
// passed over on stderr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cfshrink/outcome.h"

namespace cfshrink {

// "512 bytes", "1.5 KiB", "12.3 MiB", "2.0 GiB".
std::string FormatBytes(std::uint64_t bytes);

// A file name fit for a terminal: control characters become \xNN, so a
// name cannot move the cursor or hide in the output.
std::string PrintablePath(std::string_view path);

// One line per file passed over: "cfshrink: PATH: passed over: REASON\n".
std::string PassedOverLines(const std::vector<FileOutcome>& outcomes);

// Counts by status and the sizes before and after (with a dry run: what
// would be won).
std::string Summary(const std::vector<FileOutcome>& outcomes, bool dry_run);

}  // namespace cfshrink
