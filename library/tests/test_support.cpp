/*
 * Helpers for the library's tests. They snapshot and size files with lstat and stat, count this
 * process's descriptors through /proc/self/fd, and read the two roots from the environment.
 * AskReader writes each job as one tab-separated line, runs the Python batch reader over the file,
 * and pairs answers with jobs only by position. SameTree and MinSize are one-job wrappers around
 * it.
 */
#include "library/tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cfpress::testing {


// lstat does not follow a symlink, and bytes are read only for a regular file. A missing path
// gives the default snapshot, with exists false.
Snapshot Take(const std::string& path) {
  Snapshot s;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  // Whole seconds scaled to nanoseconds plus the remainder: 2 s and 5 ns give 2000000005.
  s.mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  if (S_ISREG(st.st_mode)) s.bytes = ReadBytes(path);
  return s;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A missing file reads as size 0, the same as an empty one.
std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Matches by device and inode, so descriptors opened under another name for the same file count
// too. A path that stat cannot reach gives 0.
int OpenDescriptorsOf(const std::string& path) {
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) return 0;
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino) {
      ++count;
    }
  }
  return count;
}

namespace {
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable throws instead of returning "", so no path is built on an empty
  // root.
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " not set");
  return value;
}
}  // namespace

std::string SharedDir() { return Env("QB_SHARED_DIR"); }
std::string SourceDir() { return Env("QB_SOURCE_DIR"); }

std::vector<std::string> AskReader(const std::vector<ReaderJob>& jobs) {
  TempDir dir;
  const std::string jobs_file = dir / "jobs.tsv";
  std::string text;
  for (const ReaderJob& job : jobs) text += job.kind + "\t" + job.a + "\t" + job.b + "\n";
  WriteBytes(jobs_file, text);
  std::string output;
  const int status =
      RunProgram({"/usr/bin/python3", SourceDir() + "/library/tests/cfbtree_batch.py",
                  SharedDir() + "/tools", jobs_file},
                 &output);
  std::vector<std::string> answers;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) answers.push_back(line);
  // A nonzero exit or a wrong line count throws, because a missing line would shift every later
  // answer onto the wrong job.
  if (status != 0 || answers.size() != jobs.size()) {
    throw std::runtime_error("the reader failed (status " + std::to_string(status) + ")");
  }
  return answers;
}

std::string SameTree(const std::string& a, const std::string& b, bool meta) {
  return AskReader({{meta ? "same-meta" : "same", a, b}}).front();
}

std::uint64_t MinSize(const std::string& path) {
  // stoull throws if the reader answers with a complaint instead of a number.
  return std::stoull(AskReader({{"minsize", path, ""}}).front());
}

}  // namespace cfpress::testing
