// The directory search, and the run-time library's search records on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "platform/os/sysutils.h"
#include "platform/os/wildcard.h"
#include "test_support.h"

namespace os::test {
namespace {

// Each case runs through the UTF-8 code page, so a two-byte 'ä' is one character for '?' and case
// folding covers letters beyond ASCII such as 'Ü' and 'Ä'; "brief.*" against "brief" and "*.*"
// against "README" match only through the retry without the trailing ".*".
TEST(Wildcard, Rules) {
  const internal::CodePage utf8(CP_UTF8);
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.doc", "brief.doc", true},   {"*.doc", "BRIEF.DOC", true},
      {"*.doc", "Übung.Doc", true},   {"*.doc", ".doc", true},
      {"*.doc", "brief.docx", false}, {"*.doc", "brief.doc.tmp", false},
      {"*.doc", "doc", false},        {"*.*", "README", true},
      {"*.*", "a.b.c", true},         {"*.*", ".", true},
      {"*", "anything", true},        {"a?c", "abc", true},
      {"a?c", "aäc", true},  // one character, two bytes
      {"a?c", "ac", false},           {"brief.*", "brief", true},
      {"*ä*", "MÄRZ", true},          {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::MatchesWildcard(c.pattern, c.name, utf8), c.matches)
        << c.pattern << " " << c.name;
  }
}

// D: is the fixture's folder tmp/d, so every pattern below reads the entries the test has just
// made there.
class SearchTest : public DrivesTest {
 protected:
  // Collects every name the run-time search reports for PATTERN and ATTR; the loop stops at the
  // first nonzero result, and FindClose is called even when FindFirst found nothing.
  std::set<std::string> Names(const std::string& pattern, int attr = faAnyFile) {
    ScopedServices use(s());
    std::set<std::string> names;
    TSearchRec r;
    for (int e = FindFirst(pattern, attr, r); e == 0; e = FindNext(r)) names.insert(r.Name);
    FindClose(r);
    return names;
  }
};

TEST_F(SearchTest, PatternsDotsAndFilters) {
  MakeDir(tmp / "d/sub/.git");
  MakeDir(tmp / "d/sub/inner.doc");
  WriteText(tmp / "d/sub/a.doc", "x");
  WriteText(tmp / "d/sub/B.DOC", "x");
  WriteText(tmp / "d/sub/.h.doc", "x");
  WriteText(tmp / "d/sub/c.txt", "x");
  WriteText(tmp / "d/top.doc", "x");
  using Set = std::set<std::string>;
  // The folder inner.doc is reported because faAnyFile includes directories, and B.DOC because
  // letter case is ignored; .git is absent only because it lacks the extension.
  EXPECT_EQ(Names("D:\\sub\\*.doc"), (Set{"a.doc", "B.DOC", ".h.doc", "inner.doc"}));
  // Below the root the search reports "." and ".." like any other entry.
  EXPECT_EQ(Names("D:\\sub\\*.*"),
            (Set{".", "..", ".git", "inner.doc", "a.doc", "B.DOC", ".h.doc", "c.txt"}));
  // No "." or ".." at a volume's root, and a doubled separator reads as one.
  EXPECT_EQ(Names("D:\\\\*.*"), (Set{"sub", "top.doc"}));
  // The class library's filter: hidden and directories only when asked for.
  EXPECT_EQ(Names("D:\\sub\\*.*", 0), (Set{"a.doc", "B.DOC", "c.txt"}));
  // "." and ".." come back although they start with a dot, while .git and .h.doc stay out as
  // hidden.
  EXPECT_EQ(Names("D:\\sub\\*.*", faDirectory),
            (Set{".", "..", "inner.doc", "a.doc", "B.DOC", "c.txt"}));
  // Without wildcards the pattern names exactly one entry.
  EXPECT_EQ(Names("D:\\sub\\a.doc"), (Set{"a.doc"}));

  ScopedServices use(s());
  TSearchRec r;
  // No match in an existing folder and a folder that does not exist give different codes.
  EXPECT_EQ(FindFirst("D:\\sub\\*.xls", faAnyFile, r), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirst("D:\\gone\\*.doc", faAnyFile, r), static_cast<int>(ERROR_PATH_NOT_FOUND));
  // The 15 characters include a NUL after "a.doc"; the pattern must be refused, not cut short to
  // the existing file.
  EXPECT_EQ(FindFirst(std::string("D:\\sub\\a.doc\0x", 15), faAnyFile, r),
            static_cast<int>(ERROR_INVALID_NAME));
  ASSERT_EQ(FindFirst("D:\\sub\\c.txt", faAnyFile, r), 0);
  // The file holds the one byte written above, and a plain file reports only the archive
  // attribute.
  EXPECT_EQ(r.Size, 1);
  EXPECT_EQ(r.Attr, static_cast<int>(FILE_ATTRIBUTE_ARCHIVE));
  FindClose(r);
}

// D:\loop points at the sibling folder real, link.doc at the file inside it, and dangling.doc at
// nothing.
TEST_F(SearchTest, ALinkToADirectoryIsNoDirectoryAndALinkToAFileIsTheFile) {
  MakeDir(tmp / "d/real");
  WriteText(tmp / "d/real/x.doc", "12345");
  ASSERT_EQ(::symlink("real", (tmp / "d/loop").c_str()), 0);
  ASSERT_EQ(::symlink("real/x.doc", (tmp / "d/link.doc").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (tmp / "d/dangling.doc").c_str()), 0);
  ScopedServices use(s());
  TSearchRec r;
  std::map<std::string, std::pair<int, std::int64_t>> seen;
  for (int e = FindFirst("D:\\*.*", faAnyFile, r); e == 0; e = FindNext(r)) {
    seen[r.Name] = {r.Attr, r.Size};
  }
  FindClose(r);
  // Only the real folder carries faDirectory; the link to it is listed without that bit.
  EXPECT_EQ(seen["real"].first & faDirectory, faDirectory);
  EXPECT_EQ(seen["loop"].first & faDirectory, 0);
  // The file link reports its target's attribute and its 5 bytes.
  EXPECT_EQ(seen["link.doc"],
            std::make_pair(static_cast<int>(FILE_ATTRIBUTE_ARCHIVE), std::int64_t{5}));
  // A link whose target does not exist is still listed.
  EXPECT_EQ(seen.count("dangling.doc"), 1u);
}

TEST_F(SearchTest, NamesThatAWindowsPathCannotHoldAreNotReported) {
  WriteText(tmp / "d/a\\b.doc", "x");
  WriteText(tmp / "d/a?.doc", "x");
  WriteText(tmp / "d/*.doc", "x");
  WriteText(tmp / "d/ok.doc", "x");
  // Each of '\', '?' and '*' is legal in a host file name but cannot appear in a Windows name, so
  // only ok.doc comes back.
  EXPECT_EQ(Names("D:\\*.doc"), (std::set<std::string>{"ok.doc"}));
}

TEST_F(SearchTest, HandlesAreCheckedAndTheTimeIsPackedLocal) {
  WriteText(tmp / "d/x.doc", "x");
  WIN32_FIND_DATAA data;
  // The raw services refuse a handle that no search returned.
  EXPECT_FALSE(s().FindNextFileA(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(s().GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE h = s().FindFirstFileA("D:\\x.doc", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // With a single match, the next step ends the search with ERROR_NO_MORE_FILES.
  EXPECT_FALSE(s().FindNextFileA(h, &data));
  EXPECT_EQ(s().GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(s().CloseHandle(h));  // a search is closed by FindClose only
  EXPECT_TRUE(s().FindClose(h));
  // A second FindClose on the same handle fails, so the handle is no longer valid after the first
  // one.
  EXPECT_FALSE(s().FindClose(h));

  ScopedServices use(s());
  TSearchRec r;
  ASSERT_EQ(FindFirst("D:\\x.doc", faAnyFile, r), 0);
  FILETIME local;
  WORD date, time;
  // r.Time must hold the DOS date in the high word and the DOS time in the low word, both taken
  // from the last write time after it has been converted to local time.
  ASSERT_TRUE(s().FileTimeToLocalFileTime(&r.FindData.ftLastWriteTime, &local));
  ASSERT_TRUE(s().FileTimeToDosDateTime(&local, &date, &time));
  EXPECT_EQ(r.Time, static_cast<int>((date << 16) | time));
  FindClose(r);
}

}  // namespace
}  // namespace os::test
