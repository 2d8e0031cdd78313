#include "program/directory_walk.h"

#include "platform/os/sysutils.h"
#include "program/progress.h"
#include "program/shrink_file.h"

namespace qbatch {

namespace {

constexpr char kSeparator[] = "\\";
constexpr char kAllEntries[] = "*.*";

bool IsSelfOrParent(const std::string& name) { return name == "." || name == ".."; }

// One directory search over every kind of entry; closed when it goes out of
// scope, also when an exception leaves the walk.
class Search {
 public:
  explicit Search(const std::string& pattern)
      : open_(os::FindFirst(pattern, os::faAnyFile, record_) == 0) {}
  ~Search() {
    if (open_) os::FindClose(record_);
  }
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;

  // True while the search stands on an entry.
  bool Found() const { return open_ && !ended_; }
  void Next() { ended_ = os::FindNext(record_) != 0; }
  const std::string& Name() const { return record_.Name; }
  int Attr() const { return record_.Attr; }

 private:
  os::TSearchRec record_;
  bool open_;
  bool ended_ = false;
};

using Action = std::function<void(const std::string&)>;

void Walk(WalkHost& host, const std::string& directory, bool includeSubdirectories, bool topLevel,
          const std::string& pattern, const Action& action) {
  // Only the top-level call divides the bar; nested calls count nothing.
  std::int32_t total = 0;
  std::int32_t done = 0;
  if (topLevel) {
    total = CountEntries(directory + kSeparator + pattern, 0);
    if (includeSubdirectories) {
      total += CountEntries(directory + kSeparator + kAllEntries, os::faDirectory);
    }
  }
  auto stepDone = [&] {
    ++done;
    host.SetProgressPosition(ProgressValue(done, total));
  };

  // Every matching entry goes to the action, whatever its attributes: a
  // directory named x.doc too (ShrinkFile then raises and ends the walk).
  for (Search files(directory + kSeparator + pattern); files.Found(); files.Next()) {
    action(directory + kSeparator + files.Name());
    host.ProcessMessages();
    if (topLevel) stepDone();
  }

  if (!includeSubdirectories) return;
  for (Search entries(directory + kSeparator + kAllEntries); entries.Found(); entries.Next()) {
    if ((entries.Attr() & os::faDirectory) == 0 || IsSelfOrParent(entries.Name())) continue;
    Walk(host, directory + kSeparator + entries.Name(), includeSubdirectories, false, pattern,
         action);
    if (topLevel) {
      host.ProcessMessages();
      stepDone();
    }
  }
}

}  // namespace

std::int32_t CountEntries(const std::string& pattern, std::int32_t required) {
  std::int32_t count = 0;
  for (Search search(pattern); search.Found(); search.Next()) {
    if ((search.Attr() & required) == required && !IsSelfOrParent(search.Name())) ++count;
  }
  return count;
}

void ShrinkDirectory(WalkHost& host, const std::string& directory, bool includeSubdirectories,
                     bool topLevel, const WalkOptions& options) {
  if (options.action) {
    Walk(host, directory, includeSubdirectories, topLevel, options.pattern, options.action);
  } else {
    Walk(host, directory, includeSubdirectories, topLevel, options.pattern,
         [](const std::string& path) { ShrinkFile(path); });
  }
}

}  // namespace qbatch
