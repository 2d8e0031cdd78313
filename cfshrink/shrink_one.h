// Shrinking one file, or measuring what shrinking it would give, and telling
// the user why a file was passed over.
#pragma once

#include <optional>
#include <string>

#include "cfshrink/file_set.h"
#include "cfshrink/outcome.h"

namespace cfshrink {

// Why `path` cannot be shrunk now, judged without changing it: gone,
// read-only, or held by another process; nothing when the exclusive
// read-write open that shrinking needs succeeds.
std::optional<std::string> ObstacleOf(const std::string& path);

// The reason for a Compress result code other than 0; code 3 is told apart
// by looking at the file again.
std::string ReasonForCode(int code, const std::string& path);

// Measures the compacted size first and leaves a file alone whose copy would
// not be smaller ("minimal"); otherwise, unless `dry_run`, shrinks it in
// place with ShrinkFile. Never throws.
FileOutcome ShrinkOne(const FileToShrink& file, bool dry_run);

}  // namespace cfshrink
