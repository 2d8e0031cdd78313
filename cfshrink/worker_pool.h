// Running the per-file work on a number of threads.
#pragma once

#include <functional>
#include <vector>

#include "cfshrink/file_set.h"
#include "cfshrink/outcome.h"

namespace cfshrink {

using FileWork = std::function<FileOutcome(const FileToShrink&)>;
using FileDone = std::function<void(const FileOutcome&)>;
using StopRequested = std::function<bool()>;

// Calls `work` once for every file, on up to `jobs` threads, and returns the
// outcomes in the order of `files`. Each file goes to exactly one thread;
// `done` is called under a lock after each file. `work` must not throw.
// Once `stop` (if given) says so, no further file is started; the files
// under way are finished, and only the files worked on are returned.
std::vector<FileOutcome> RunJobs(const std::vector<FileToShrink>& files, unsigned jobs,
                                 const FileWork& work, const FileDone& done,
                                 const StopRequested& stop = nullptr);

}  // namespace cfshrink
