// The walk over a directory tree that hands every document to an action
// (ShrinkFile by default) and reports the share done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qbatch {

// What the walk needs of the window it runs in.
class WalkHost {
 public:
  virtual ~WalkHost() = default;
  // The progress bar's position, 0 to 100 in ordinary operation.
  virtual void SetProgressPosition(int position) = 0;
  // Handles every pending message of the program's windows, then returns.
  virtual void ProcessMessages() = 0;
};

// The number of entries that a search for `pattern` (a directory joined with
// a wildcard name) returns with every bit of `required` set, "." and ".."
// not counted; 0 when the directory cannot be searched.
std::int32_t CountEntries(const std::string& pattern, std::int32_t required);

struct WalkOptions {
  // Wildcard name of the entries handed to the action.
  std::string pattern = "*.doc";
  // Called with the path of every matching entry, files and directories
  // alike; its result is not looked at, an exception ends the walk.
  std::function<void(const std::string& path)> action;  // empty: ShrinkFile
};

// Hands every entry of `directory` that matches the pattern to the action,
// then, with `includeSubdirectories`, walks each subdirectory the same way,
// depth first, in the order the directory search returns the entries.
// Messages are processed after every entry handed to the action and, at the
// top level, after every subdirectory; only the top-level call (the one with
// `topLevel` set) moves the progress bar, once per own entry and once per
// whole subdirectory. Entry paths are `directory` + "\" + name, so a drive
// root ("C:\") gives "C:\\name". No exception is caught.
void ShrinkDirectory(WalkHost& host, const std::string& directory, bool includeSubdirectories,
                     bool topLevel, const WalkOptions& options = {});

}  // namespace qbatch
