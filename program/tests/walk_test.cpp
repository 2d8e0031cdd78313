// The walk's order, its progress steps and where it lets messages through,
// over a directory tree held in memory (the search order is then fixed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/os/sysutils.h"
#include "platform/ui/exceptions.h"
#include "program/directory_walk.h"
#include "program/progress.h"
#include "platform/os/testing/forwarding_services.h"

namespace qbatch {
namespace {

using os::testing::ForwardingServices;

// Plain files carry only the archive bit, so the `attr & kDir` tests below treat them as
// non-directories, and only kDir entries get a listing of their own that can be searched.
constexpr os::DWORD kFile = os::FILE_ATTRIBUTE_ARCHIVE;
constexpr os::DWORD kDir = os::FILE_ATTRIBUTE_DIRECTORY;

// Matches case-insensitively, with `?` standing for exactly one character and `*` for any run of
// characters. For `*` it retries the rest of the pattern against every suffix of the name, the
// empty one included. For example, "*.doc" against "UPPER.DOC" succeeds at ".DOC", while
// "letter.docx" fails at every suffix.
bool WildcardMatch(const char* wild, const char* name) {
  // Makes "*.*" match every name, including names without a dot such as the directory "s" in the
  // CountEntries test.
  if (std::strcmp(wild, "*.*") == 0) return true;
  for (; *wild != '\0'; ++wild, ++name) {
    if (*wild == '*') {
      for (const char* rest = name;; ++rest) {
        if (WildcardMatch(wild + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    // The name ran out while pattern characters remain.
    if (*name == '\0') return false;
    if (*wild != '?' && std::tolower(static_cast<unsigned char>(*wild)) !=
                            std::tolower(static_cast<unsigned char>(*name))) {
      return false;
    }
  }
  // The pattern is used up, so the match holds only if the name is used up as well; "b.doc"
  // against "*.xls" ends here with the name left over.
  return *name == '\0';
}

// Directories held in memory, searched the way the platform does: "." and
// ".." first in every directory but a root, then the entries in the order
// they were added. Doubled separators count as one.
class FakeTree : public ForwardingServices {
 public:
  // Calls that are not overridden go on to the services in force at construction, so only
  // directory searching is faked.
  FakeTree() : ForwardingServices(os::services()) {}

  // Splits at the last separator. The parent's listing is created if it is new, so parents need
  // not be added first. A directory also gets its own empty listing: "D:\d\sub" appends "sub" to
  // "D:\d" and makes "D:\d\sub" searchable.
  void Add(const std::string& path, os::DWORD attr) {
    const std::size_t cut = path.rfind('\\');
    const std::string dir = Key(path.substr(0, cut));
    if (attr & kDir) Dir(Key(path));
    Dir(dir).push_back({path.substr(cut + 1), attr});
  }
  // A tree of empty directories and files: "a.doc", "sub\" ...
  void AddAll(const std::string& root, const std::vector<std::string>& entries) {
    // Registers the root even with no entries, so a search in an empty directory reports
    // ERROR_FILE_NOT_FOUND rather than ERROR_PATH_NOT_FOUND.
    Dir(Key(root));
    for (const std::string& e : entries) {
      if (e.back() == '\\') {
        Add(root + "\\" + e.substr(0, e.size() - 1), kDir);
      } else {
        Add(root + "\\" + e, kFile);
      }
    }
  }

  // Runs with each pattern before it is looked up, so a test can change the tree between two
  // searches of one walk.
  std::function<void(const std::string& pattern)> onSearch;
  std::vector<std::string> patterns;
  // Raised by each successful FindFirstFileA and lowered by each FindClose; the tests expect zero
  // after a walk, even one that threw.
  int openSearches = 0;

  // Takes a snapshot of the matching entries at call time, so entries added later are seen only by
  // later searches. The handle is the 1-based index of the snapshot in searches_.
  HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) override {
    patterns.push_back(pattern);
    if (onSearch) onSearch(pattern);
    const std::string p = pattern;
    const std::size_t cut = p.rfind('\\');
    const auto dir = dirs_.find(Key(p.substr(0, cut)));
    if (dir == dirs_.end()) {
      inner_.SetLastError(os::ERROR_PATH_NOT_FOUND);
      return os::INVALID_HANDLE_VALUE;
    }
    std::vector<Entry> found;
    // Only a drive key such as "D:" (left after Key trims "D:\") has two characters, so "." and
    // ".." are offered in every other directory.
    const bool root = dir->first.size() == 2;
    if (!root) {
      for (const char* self : {".", ".."}) {
        if (WildcardMatch(p.c_str() + cut + 1, self)) found.push_back({self, kDir});
      }
    }
    for (const Entry& e : dir->second) {
      if (WildcardMatch(p.c_str() + cut + 1, e.name.c_str())) found.push_back(e);
    }
    // With no match no search is opened, so openSearches is unchanged and FindClose need not
    // follow.
    if (found.empty()) {
      inner_.SetLastError(os::ERROR_FILE_NOT_FOUND);
      return os::INVALID_HANDLE_VALUE;
    }
    // Searches are kept for the life of the fake, so a handle stays valid after FindClose.
    searches_.push_back({found, 0});
    ++openSearches;
    HANDLE h = reinterpret_cast<HANDLE>(searches_.size());
    Fill(h, data);
    return h;
  }
  // Advances the cursor and fails with ERROR_NO_MORE_FILES past the last entry. A handle that did
  // not come from FindFirstFileA makes at() throw.
  BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) override {
    Search& s = searches_.at(reinterpret_cast<std::size_t>(find) - 1);
    if (++s.next >= s.entries.size()) {
      inner_.SetLastError(os::ERROR_NO_MORE_FILES);
      return false;
    }
    Fill(find, data);
    return true;
  }
  // Only counts the close; the snapshot stays.
  BOOL FindClose(HANDLE) override {
    --openSearches;
    return true;
  }

 private:
  struct Entry {
    std::string name;
    os::DWORD attr;
  };
  struct Search {
    std::vector<Entry> entries;
    // Index of the entry the last Fill reported.
    std::size_t next;
  };

  // Collapses doubled separators and drops trailing ones, so "D:\\sub\" and "D:\sub" find one
  // listing.
  static std::string Key(std::string path) {
    path.erase(std::unique(path.begin(), path.end(),
                           [](char a, char b) { return a == '\\' && b == '\\'; }),
               path.end());
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
  }
  // Creates an empty listing on first use.
  std::vector<Entry>& Dir(const std::string& key) { return dirs_[key]; }
  // Zeroes the whole record before filling it so no field keeps an earlier entry's data; snprintf
  // cuts a name that is too long for cFileName.
  void Fill(HANDLE h, WIN32_FIND_DATAA* data) {
    const Search& s = searches_.at(reinterpret_cast<std::size_t>(h) - 1);
    *data = WIN32_FIND_DATAA{};
    data->dwFileAttributes = s.entries[s.next].attr;
    // 2020-01-01, so the search has a time to report.
    data->ftLastWriteTime = {0x2A4C0000, 0x01D5C03C};
    std::snprintf(data->cFileName, sizeof data->cFileName, "%s", s.entries[s.next].name.c_str());
  }

  std::map<std::string, std::vector<Entry>> dirs_;
  std::vector<Search> searches_;
};

// Records, in order, every entry handed over ("D:\a.doc"), every message
// processing ("msg") and every bar position ("=33").
class Recorder : public WalkHost {
 public:
  void SetProgressPosition(int position) override {
    events.push_back("=" + std::to_string(position));
  }
  void ProcessMessages() override { events.push_back("msg"); }

  WalkOptions Options(const std::string& pattern = "*.doc") {
    WalkOptions options;
    options.pattern = pattern;
    options.action = [this](const std::string& path) {
      events.push_back(path);
      // The path is recorded before the throw, so the failing file is the last event.
      if (path == failOn) throw ui::EFOpenError(path);
    };
    return options;
  }
  std::vector<int> Positions() const {
    std::vector<int> out;
    for (const std::string& e : events) {
      // Only bar events start with '=', since paths begin with a drive letter and messages with
      // 'm'.
      if (e[0] == '=') out.push_back(std::stoi(e.substr(1)));
    }
    return out;
  }

  std::vector<std::string> events;
  std::string failOn;
};

class Walk : public ::testing::Test {
 protected:
  void Run(const std::string& dir, bool recursive, const std::string& pattern = "*.doc") {
    ShrinkDirectory(host, dir, recursive, true, host.Options(pattern));
  }

  FakeTree tree;
  // Declared after tree, so it is built after the fake it installs and removed before the fake is
  // destroyed.
  os::ScopedServices use{tree};
  Recorder host;
};

using Events = std::vector<std::string>;

// Neither a missing directory nor one without matches processes messages or sets the bar, not even
// to 100.
TEST_F(Walk, NothingToDoSetsNothing) {
  tree.AddAll("D:\\empty", {});
  tree.AddAll("D:\\onlydirs", {"a\\", "b\\"});
  tree.AddAll("D:\\onlydirs\\a", {"deep.doc"});
  for (bool recursive : {false, true}) {
    Run("D:\\empty", recursive);
    Run("D:\\gone", recursive);  // removed since it was chosen
  }
  Run("D:\\onlydirs", false);
  EXPECT_EQ(host.events, Events{});
  EXPECT_EQ(tree.openSearches, 0);
}

TEST_F(Walk, EachFileThenMessagesThenTheBar) {
  tree.AddAll("D:\\d", {"a.doc", "notes.txt", "b.doc", "sub\\", "c.doc"});
  tree.AddAll("D:\\d\\sub", {"x.doc"});
  Run("D:\\d", false);
  // The text file and the subdirectory are skipped when not recursive. Three files give positions
  // at 1/3, 2/3 and 3/3 of 100, truncated to 33, 66 and 100.
  EXPECT_EQ(host.events, (Events{"D:\\d\\a.doc", "msg", "=33", "D:\\d\\b.doc", "msg", "=66",
                                 "D:\\d\\c.doc", "msg", "=100"}));
}

TEST_F(Walk, HundredFilesStepInExtendedPrecision) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("f" + std::to_string(i) + ".doc");
  tree.AddAll("D:\\d", names);
  Run("D:\\d", true);
  const std::vector<int> positions = host.Positions();
  ASSERT_EQ(positions.size(), 100u);
  // Positions are not always the file count: after files 53 and 59 the bar stands one lower, after
  // file 29 it stands at the count, and the last is 100.
  EXPECT_EQ(positions[52], 52);  // after the 53rd file
  EXPECT_EQ(positions[58], 58);
  EXPECT_EQ(positions[28], 29);
  EXPECT_EQ(positions[99], 100);
}

TEST_F(Walk, SubdirectoriesMoveTheBarOnlyWhenWhollyDone) {
  tree.AddAll("D:\\d", {"s1\\", "s2\\", "s3\\", "s4\\"});
  tree.AddAll("D:\\d\\s1", {"a.doc", "deeper\\"});
  tree.AddAll("D:\\d\\s1\\deeper", {"b.doc"});
  tree.AddAll("D:\\d\\s3", {"c.doc", "onlydirs\\"});
  tree.AddAll("D:\\d\\s3\\onlydirs", {"nested\\"});
  Run("D:\\d", true);
  // Only the four top-level subdirectories move the bar, 25 each. Files below them just process
  // messages. A finished top-level subdirectory processes messages and then sets the bar, while
  // finishing deeper, onlydirs or nested adds nothing.
  EXPECT_EQ(host.events,
            (Events{"D:\\d\\s1\\a.doc", "msg", "D:\\d\\s1\\deeper\\b.doc", "msg", "msg", "=25",
                    "msg", "=50", "D:\\d\\s3\\c.doc", "msg", "msg", "=75", "msg", "=100"}));
}

TEST_F(Walk, FilesComeBeforeTheSubdirectoryAndItsFiftyFiles) {
  tree.AddAll("D:\\d", {"big\\", "a.doc", "b.doc"});
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) names.push_back("f" + std::to_string(i) + ".doc");
  tree.AddAll("D:\\d\\big", names);
  Run("D:\\d", true);
  // The count is three (two files and one subdirectory), and the files are walked first even
  // though big was added first.
  EXPECT_EQ(host.Positions(), (std::vector<int>{33, 66, 100}));
  // The bar stands still through the fifty, which still let messages through.
  const auto at66 = std::find(host.events.begin(), host.events.end(), "=66");
  ASSERT_NE(at66, host.events.end());
  EXPECT_EQ(std::count(at66, host.events.end(), "msg"), 51);
  // The "=66" event, then each of the fifty files with its message, then big's closing message and
  // "=100".
  EXPECT_EQ(host.events.end() - at66, 1 + 50 * 2 + 2);
}

TEST_F(Walk, EveryMatchingEntryIsHandedOverWhateverItsAttributes) {
  tree.Add("D:\\d\\hidden.doc", kFile | os::FILE_ATTRIBUTE_HIDDEN);
  tree.Add("D:\\d\\system.doc", kFile | os::FILE_ATTRIBUTE_SYSTEM);
  tree.Add("D:\\d\\readonly.doc", kFile | os::FILE_ATTRIBUTE_READONLY);
  tree.Add("D:\\d\\UPPER.DOC", kFile);
  tree.Add("D:\\d\\letter.docx", kFile);
  tree.Add("D:\\d\\folder.doc", kDir);
  tree.Add("D:\\d\\.hiddendir", kDir | os::FILE_ATTRIBUTE_HIDDEN);
  tree.Add("D:\\d\\.hiddendir\\in.doc", kFile);
  tree.Add("D:\\d\\sysdir", kDir | os::FILE_ATTRIBUTE_SYSTEM);
  tree.Add("D:\\d\\sysdir\\in.doc", kFile);
  // Eight steps of 12.5 truncate to 12, 25, 37 and so on. letter.docx does not match, and
  // folder.doc is also walked as an empty subdirectory.
  Run("D:\\d", true);
  // Five matching entries plus three subdirectories (folder.doc counts twice).
  EXPECT_EQ(host.events, (Events{"D:\\d\\hidden.doc",
                                 "msg",
                                 "=12",
                                 "D:\\d\\system.doc",
                                 "msg",
                                 "=25",
                                 "D:\\d\\readonly.doc",
                                 "msg",
                                 "=37",
                                 "D:\\d\\UPPER.DOC",
                                 "msg",
                                 "=50",
                                 "D:\\d\\folder.doc",
                                 "msg",
                                 "=62",
                                 "msg",
                                 "=75",
                                 "D:\\d\\.hiddendir\\in.doc",
                                 "msg",
                                 "msg",
                                 "=87",
                                 "D:\\d\\sysdir\\in.doc",
                                 "msg",
                                 "msg",
                                 "=100"}));
}

TEST_F(Walk, DriveRootKeepsItsSeparatorAndAddsOne) {
  tree.AddAll("D:", {"a.doc", "sub\\"});
  tree.AddAll("D:\\sub", {"b.doc"});
  Run("D:\\", true);
  EXPECT_EQ(host.events,
            (Events{"D:\\\\a.doc", "msg", "=50", "D:\\\\sub\\b.doc", "msg", "msg", "=100"}));
  // A root path is joined with one more separator, giving doubled separators that Key collapses
  // for lookup. The top directory is searched twice with each pattern, and the subdirectory once
  // with each.
  EXPECT_EQ(tree.patterns, (Events{"D:\\\\*.doc", "D:\\\\*.*", "D:\\\\*.doc", "D:\\\\*.*",
                                   "D:\\\\sub\\*.doc", "D:\\\\sub\\*.*"}));
}

TEST_F(Walk, AnExceptionEndsTheWalkAtEveryLevelAndClosesItsSearches) {
  tree.AddAll("D:\\d", {"a.doc", "s1\\", "s2\\"});
  tree.AddAll("D:\\d\\s1", {"deep\\", "after.doc"});
  tree.AddAll("D:\\d\\s1\\deep", {"x.doc", "y.doc", "below\\"});
  tree.AddAll("D:\\d\\s1\\deep\\below", {"z.doc"});
  tree.AddAll("D:\\d\\s2", {"w.doc"});
  host.failOn = "D:\\d\\s1\\deep\\x.doc";
  EXPECT_THROW(Run("D:\\d", true), ui::EFOpenError);
  EXPECT_EQ(host.events, (Events{"D:\\d\\a.doc", "msg", "=33", "D:\\d\\s1\\after.doc", "msg",
                                 "D:\\d\\s1\\deep\\x.doc"}));
  EXPECT_EQ(tree.openSearches, 0);
}

TEST_F(Walk, PatternAndActionCanBeChosen) {
  tree.AddAll("D:\\d", {"a.doc", "b.xls", "sub\\"});
  tree.AddAll("D:\\d\\sub", {"c.XLS", "d.doc"});
  Run("D:\\d", true, "*.xls");
  // c.XLS matches case-insensitively; the two documents do not. The count is b.xls plus sub.
  EXPECT_EQ(host.events,
            (Events{"D:\\d\\b.xls", "msg", "=50", "D:\\d\\sub\\c.XLS", "msg", "msg", "=100"}));
}

TEST_F(Walk, EntriesAppearingAfterAnEmptyCountEndTheWalkWithoutDividingByZero) {
  tree.AddAll("D:\\d", {});
  tree.onSearch = [this](const std::string& pattern) {
    // The count has just looked; the file loop finds a newcomer.
    if (tree.patterns.size() == 2 && pattern == "D:\\d\\*.doc") tree.Add("D:\\d\\new.doc", kFile);
  };
  // The file loop hands over new.doc and processes messages, then ends with EZeroDivide before any
  // bar position is set.
  EXPECT_THROW(Run("D:\\d", false), EZeroDivide);
  EXPECT_EQ(host.events, (Events{"D:\\d\\new.doc", "msg"}));
  EXPECT_EQ(tree.openSearches, 0);
}

TEST(CountEntries, CountsWhatTheRequiredBitsAsk) {
  FakeTree tree;
  os::ScopedServices use(tree);
  // D:\d holds a.doc, b.DOC, c.txt, directory s, directory t.doc and hidden directory h. Under
  // "*.*" the expected 6 leaves out the "." and ".." the fake offers.
  tree.AddAll("D:\\d", {"a.doc", "b.DOC", "c.txt", "s\\", "t.doc\\"});
  tree.Add("D:\\d\\h", kDir | os::FILE_ATTRIBUTE_HIDDEN);
  struct Case {
    const char* pattern;
    int required;
    int want;
  } const cases[] = {
      {"D:\\d\\*.doc", 0, 3},
      {"D:\\d\\*.*", 0, 6},
      {"D:\\d\\*.*", os::faDirectory, 3},
      {"D:\\d\\*.doc", os::faDirectory, 1},
      {"D:\\d\\*.*", os::faHidden | os::faDirectory, 1},
      {"D:\\gone\\*.*", 0, 0},
  };
  // Every required bit must be set: faHidden|faDirectory counts only h, faDirectory with "*.doc"
  // only t.doc, and a missing directory counts 0.
  for (const Case& c : cases) {
    EXPECT_EQ(CountEntries(c.pattern, c.required), c.want) << c.pattern << " " << c.required;
  }
  EXPECT_EQ(tree.openSearches, 0);
}

}  // namespace
}  // namespace qbatch
