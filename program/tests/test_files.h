// Real files for the tests: a private temporary folder, corpus documents,
// last-write times, and the independent compound-file reader as a judge.
#pragma once

#include "platform/os/testing/temp_dir.h"

#include <ctime>
#include <string>

namespace qbatch::testing {

using os::testing::TempDir;

// A document of the shared corpus (under $QB_SHARED_DIR/corpus) that holds
// freed sectors, so compacting it makes it smaller.
std::string CorpusDocument();
// A larger one of the same kind.
std::string LargeCorpusDocument();

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
void CopyFile(const std::string& from, const std::string& to);
bool Exists(const std::string& path);

// Last-write time in whole seconds.
std::time_t LastWrite(const std::string& path);
void SetLastWrite(const std::string& path, std::time_t when);
// A local time as seconds since the epoch.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

// True when the independent reader finds the same tree and stream bytes in
// both compound files.
bool SameTree(const std::string& a, const std::string& b);

}  // namespace qbatch::testing
