// Gathering the files of a run: the walk over each directory operand (its
// action collects instead of shrinking), the file operands, and the
// de-duplication that keeps every file to one job.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cfshrink/options.h"
#include "cfshrink/outcome.h"

namespace cfshrink {

struct FileToShrink {
  std::string path;  // host path
  std::uint64_t size = 0;
};

struct FileSet {
  std::vector<FileToShrink> files;       // sorted by path, each file once
  std::vector<FileOutcome> passed_over;  // operands and entries that are no file to shrink
};

// `operand` made absolute against the current directory, without trailing
// slashes ("/" stays "/").
std::string AbsoluteHostPath(const std::string& operand);

// The walk speaks the system's Windows paths and joins names with '\': a
// host directory is handed to it in drive form ("/srv/docs" as
// "C:\srv\docs"), and the paths it reports are turned back into host paths
// for the user.
std::string WalkPathFromHost(const std::string& host_path);
std::string HostPathFromWalk(const std::string& walk_path);

// Walks every directory operand with each pattern (recursively with
// `recursive`) and takes every file operand as it is. One file reached
// twice (two operands, two patterns, a link, a hard link) is kept once, by
// device and inode. A file that is another listed file's temporary copy
// (its name plus ".tmp") is left out, so no two jobs ever share a file.
// Directories whose names match are not documents and are skipped.
FileSet CollectFiles(const Options& options);

}  // namespace cfshrink
