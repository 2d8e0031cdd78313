/*
 * Real-file helpers for the tests: corpus paths built from the folder named by QB_SHARED_DIR,
 * whole-file reads and writes that throw std::runtime_error when they fail, last-write times in
 * whole seconds, and a tree comparison handed to the independent compound-file reader. Times are
 * local both ways: LocalTime turns a wall-clock time into epoch seconds through mktime, and
 * SetLastWrite and LastWrite store and read those seconds on the file.
 */
#include "program/tests/test_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/cfb/testing/independent_reader.h"

namespace qbatch::testing {

namespace fs = std::filesystem;

namespace {

// The test main sets it.
std::string SharedDir() { return std::getenv("QB_SHARED_DIR"); }

}  // namespace


std::string CorpusDocument() {
  // 32 KiB with 42 free sectors; its tree fits in 11 KiB.
  return SharedDir() + "/corpus/word/poi/test-data/document/test.doc";
}

std::string LargeCorpusDocument() {
  // 2 MiB, mostly pictures.
  return SharedDir() +
         "/corpus/word/tika/tika-parsers/tika-parsers-standard/"
         "tika-parsers-standard-integration-tests/src/test/resources/test-documents/"
         "testLargeOLEDoc.doc";
}

// Streams the whole file through rdbuf into a string, so binary bytes come back unchanged; a file
// that cannot be opened throws rather than reading as empty.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // trunc replaces any earlier content, and the stream state is checked after the write, so an
  // open failure or a failed write both throw.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void CopyFile(const std::string& from, const std::string& to) { WriteBytes(to, ReadBytes(from)); }

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// stat follows links, so for a link this is the time of the file it names.
std::time_t LastWrite(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
  return st.st_mtime;
}

void SetLastWrite(const std::string& path, std::time_t when) {
  // The first entry is the access time and the second the modification time; flags 0 makes
  // utimensat follow links.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out daylight saving itself, so the hour given is the hour a local clock
  // shows.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

bool SameTree(const std::string& a, const std::string& b) {
  // The independent reader reports 0 when both files hold the same tree and stream bytes.
  return cfb::testing::SameTree(a, b) == 0;
}

}  // namespace qbatch::testing
