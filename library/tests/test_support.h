// What the library's tests need around Compress: scratch directories, file
// snapshots, and the independent reader's verdict on the files written.
#pragma once

#include "platform/os/testing/run_program.h"
#include "platform/os/testing/temp_dir.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cfpress::testing {

using os::testing::TempDir;

// A file's bytes and last-write time, to tell whether anything changed it.
struct Snapshot {
  bool exists = false;
  std::string bytes;
  std::int64_t mtime_ns = 0;
  bool operator==(const Snapshot&) const = default;
};
Snapshot Take(const std::string& path);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
std::uint64_t FileSize(const std::string& path);

// Descriptors of this process that refer to the file at `path`.
int OpenDescriptorsOf(const std::string& path);

using os::testing::RunProgram;

// $QB_SHARED_DIR (the corpus and the reader) and $QB_SOURCE_DIR.
std::string SharedDir();
std::string SourceDir();

// Jobs for the independent reader (see cfbtree_batch.py), answered in order.
struct ReaderJob {
  std::string kind;  // "same", "same-meta" or "minsize"
  std::string a;
  std::string b;
};
std::vector<std::string> AskReader(const std::vector<ReaderJob>& jobs);

// "ok" when both files hold the same tree and bytes (and, with `meta`, the
// same CLSIDs, state bits and times), else the reader's complaint.
std::string SameTree(const std::string& a, const std::string& b, bool meta = false);
std::uint64_t MinSize(const std::string& path);

}  // namespace cfpress::testing
