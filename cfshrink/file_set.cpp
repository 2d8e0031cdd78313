#include "cfshrink/file_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/os/posix_services.h"
#include "program/directory_walk.h"

namespace cfshrink {
namespace {

constexpr char kTempSuffix[] = ".tmp";

// The collection walk has no window: nothing to repaint, no bar to move.
class SilentHost : public qbatch::WalkHost {
 public:
  void SetProgressPosition(int) override {}
  void ProcessMessages() override {}
};

struct Candidate {
  std::string path;
  std::uint64_t size;
  bool is_link;
};

class Collector {
 public:
  // Takes a path that the walk or the user named.
  void Add(const std::string& path, bool from_walk) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      // Listed by the walk, then gone before we looked; an operand that
      // never existed is "not found".
      passed_.push_back({path, Status::kPassedOver, from_walk ? kReasonVanished : kReasonNotFound});
      return;
    }
    if (S_ISDIR(st.st_mode)) return;  // a folder named like a document
    if (!S_ISREG(st.st_mode)) {
      passed_.push_back({path, Status::kPassedOver, kReasonNotRegular});
      return;
    }
    struct stat lst {};
    bool is_link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    by_inode_[{st.st_dev, st.st_ino}].push_back(
        {path, static_cast<std::uint64_t>(st.st_size), is_link});
  }

  FileSet Finish() {
    FileSet set;
    for (auto& [key, names] : by_inode_) {
      // Prefer the file's own name to a link to it, then the first by name,
      // so the choice does not depend on the order of visits.
      auto best = std::min_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return std::pair(a.is_link, a.path) < std::pair(b.is_link, b.path);
      });
      set.files.push_back({best->path, best->size});
    }
    std::set<std::string> paths;
    for (const auto& f : set.files) paths.insert(f.path);
    std::erase_if(set.files, [&paths](const FileToShrink& f) {
      const std::size_t n = sizeof kTempSuffix - 1;
      return f.path.size() > n && f.path.ends_with(kTempSuffix) &&
             paths.count(f.path.substr(0, f.path.size() - n)) != 0;
    });
    std::sort(set.files.begin(), set.files.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });

    std::sort(passed_.begin(), passed_.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    passed_.erase(std::unique(passed_.begin(), passed_.end(),
                              [](const auto& a, const auto& b) { return a.path == b.path; }),
                  passed_.end());
    set.passed_over = std::move(passed_);
    return set;
  }

 private:
  std::map<std::pair<dev_t, ino_t>, std::vector<Candidate>> by_inode_;
  std::vector<FileOutcome> passed_;
};

}  // namespace

std::string AbsoluteHostPath(const std::string& operand) {
  std::string path = operand;
  if (path.empty() || path[0] != '/') {
    std::string cwd;
    if (char* dir = ::getcwd(nullptr, 0)) {
      cwd = dir;
      ::free(dir);
    }
    path = cwd + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string WalkPathFromHost(const std::string& host_path) {
  if (auto* posix = dynamic_cast<os::PosixServices*>(&os::services())) {
    std::string drive_path = posix->DrivePath(host_path.c_str());
    if (!drive_path.empty()) return drive_path;
  }
  return host_path;
}

std::string HostPathFromWalk(const std::string& walk_path) {
  if (auto* posix = dynamic_cast<os::PosixServices*>(&os::services())) {
    std::string host_path = posix->HostPath(walk_path.c_str());
    if (!host_path.empty()) return host_path;
  }
  return walk_path;
}

FileSet CollectFiles(const Options& options) {
  Collector collector;
  SilentHost host;
  for (const std::string& operand : options.paths) {
    const std::string path = AbsoluteHostPath(operand);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (const std::string& pattern : options.patterns) {
        qbatch::WalkOptions walk;
        walk.pattern = pattern;
        walk.action = [&collector](const std::string& entry) {
          collector.Add(HostPathFromWalk(entry), true);
        };
        // Not as the top level: the collection needs no count and no bar.
        qbatch::ShrinkDirectory(host, WalkPathFromHost(path), options.recursive, false, walk);
      }
    } else {
      // A file named on the command line is taken whatever its name.
      collector.Add(path, false);
    }
  }
  return collector.Finish();
}

}  // namespace cfshrink
