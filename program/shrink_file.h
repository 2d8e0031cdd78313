// Shrinking one compound file in place: the library writes a compacted copy
// beside it, the copy replaces the file, and the file keeps its date.
#pragma once

#include <cstdint>
#include <string>

namespace qbatch {

// Shrinks the compound file at `Path` through `Path` + ".tmp" and returns the
// code of Compress (cfpress.h) for it; a failed copy back still returns 0 and
// leaves the complete copy in the .tmp file. Raises ui::EFOpenError
// ("Cannot open file <Path>") when `Path` cannot be opened exclusively for
// reading and writing afterwards (read-only, in use, a directory, gone).
//
// The document is at every moment either the old file or the complete new
// one, with its last-write time (to the two seconds of the DOS form).
std::int32_t ShrinkFile(const std::string& Path);

// The last-write time of the file at `path`, local, packed as a DOS date
// (high word) and time (low word); -1 when there is no such file, it is a
// directory, or its time has no DOS form (before 1980, after 2107).
std::int32_t FileAge(const std::string& path);

}  // namespace qbatch
