// Shrinking one file in place over the real file system and library.
#include "program/shrink_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "library/include/cfpress.h"
#include "platform/ui/exceptions.h"
#include "program/tests/fault_services.h"
#include "program/tests/test_files.h"

namespace qbatch {
namespace {

using namespace testing;

// An odd second: a restore through the two-second DOS form shows as a
// one-second shift, so the tests see whether the date was set back.
const std::time_t kWhen = LocalTime(2015, 6, 1, 12, 34, 57);

// lstat looks at the name itself, so a symbolic link is seen as a link and not as the file it
// points to.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What the document must be after the run: unchanged byte for byte, compacted (smaller with the
// same tree as the corpus document), or absent.
enum class Content { kUnchanged, kCompacted, kNone };

struct Case {
  const char* name;
  // Prepares `doc` in `dir` (the document is already there unless removed).
  std::function<void(const TempDir& dir, const std::string& doc)> setup;
  int code;  // expected result, or -1 for EFOpenError
  Content content;
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ShrinkFileCase : public ::testing::TestWithParam<Case> {};

TEST_P(ShrinkFileCase, LeavesTheDocumentOldOrCompactedWithItsDate) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string doc = dir / "letter.doc";
  const std::string tmp = doc + ".tmp";
  CopyFile(CorpusDocument(), doc);
  SetLastWrite(doc, kWhen);
  c.setup(dir, doc);
  // Taken after setup, so "before" is what setup left, and a removed document gives an empty
  // snapshot.
  const bool existed = Exists(doc);
  const bool link = IsLink(doc);
  const std::string before = existed ? ReadBytes(doc) : "";

  if (c.code < 0) {
    try {
      ShrinkFile(doc);
      ADD_FAILURE() << "no exception";
    } catch (const ui::EFOpenError& e) {
      // The message names the path exactly as it was passed to ShrinkFile.
      EXPECT_EQ(e.Message(), "Cannot open file " + doc);
    }
  } else {
    EXPECT_EQ(ShrinkFile(doc), c.code);
  }

  switch (c.content) {
    case Content::kUnchanged:
      EXPECT_EQ(ReadBytes(doc), before);
      break;
    case Content::kCompacted:
      // Another layout than a previous run's is allowed; only size and tree are judged.
      EXPECT_LT(ReadBytes(doc).size(), before.size());
      EXPECT_TRUE(SameTree(doc, CorpusDocument()));
      break;
    case Content::kNone:
      EXPECT_FALSE(Exists(doc));
      break;
  }
  // A removed document has no date to check.
  if (c.content != Content::kNone) {
    EXPECT_LE(std::abs(LastWrite(doc) - kWhen), 1);
  }
  // Every case, including exceptions and library failures, must leave no copy beside the document,
  // even the stale one some setups plant.
  EXPECT_FALSE(Exists(tmp));
  EXPECT_EQ(IsLink(doc), link);
}

void Nothing(const TempDir&, const std::string&) {}

const Case kCases[] = {
    {"Compacted", Nothing, crOk, Content::kCompacted},
    {"NotACompoundFile",
     [](const TempDir&, const std::string& doc) {
       // Writing moved the date, so it is set back to kWhen.
       WriteBytes(doc, "plain text, no compound file\n");
       SetLastWrite(doc, kWhen);
     },
     crSourceNotStorage, Content::kUnchanged},
    {"ReadOnly", [](const TempDir&, const std::string& doc) { chmod(doc.c_str(), 0444); }, -1,
     Content::kUnchanged},
    {"Vanished", [](const TempDir&, const std::string& doc) { std::remove(doc.c_str()); }, -1,
     Content::kNone},
    {"LeftoverTmpIsReplacedAndRemoved",
     [](const TempDir&, const std::string& doc) { WriteBytes(doc + ".tmp", "stale"); }, crOk,
     Content::kCompacted},
    {"LeftoverTmpIsRemovedWhenTheLibraryFails",
     [](const TempDir&, const std::string& doc) {
       // Both the document and the stale copy are written; the library then refuses the document,
       // and the copy must still go.
       WriteBytes(doc, "no compound file");
       SetLastWrite(doc, kWhen);
       WriteBytes(doc + ".tmp", "stale");
     },
     crSourceNotStorage, Content::kUnchanged},
    {"ThroughASymbolicLink",
     [](const TempDir& dir, const std::string& doc) {
       // The document it names is shrunk; the link stays a link.
       mkdir((dir / "elsewhere").c_str(), 0755);
       std::rename(doc.c_str(), (dir / "elsewhere/real.doc").c_str());
       // The target is relative, so it resolves against the link's own folder.
       symlink("elsewhere/real.doc", doc.c_str());
     },
     crOk, Content::kCompacted},
};

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ShrinkFileCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder has no file age, so FileAge gives -1, and the run must raise without turning the folder
// into anything else.
TEST(ShrinkFile, DirectoryNamedDocRaisesAndStaysADirectory) {
  TempDir dir;
  const std::string folder = dir / "folder.doc";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_EQ(FileAge(folder), -1);
  EXPECT_THROW(ShrinkFile(folder), ui::EFOpenError);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(Exists(folder + ".tmp"));
}

TEST(ShrinkFile, DocumentInUseIsLeftAloneAndRaises) {
  TempDir dir;
  const std::string doc = dir / "letter.doc";
  CopyFile(CorpusDocument(), doc);
  os::Services& sys = os::services();
  // Share mode 0 holds the document exclusively, so ShrinkFile's own open fails and it raises.
  const os::HANDLE held = sys.CreateFileA(doc.c_str(), os::GENERIC_READ, 0, os::OPEN_EXISTING,
                                          os::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(held, os::INVALID_HANDLE_VALUE);
  EXPECT_THROW(ShrinkFile(doc), ui::EFOpenError);
  sys.CloseHandle(held);
  EXPECT_EQ(ReadBytes(doc), ReadBytes(CorpusDocument()));
  EXPECT_FALSE(Exists(doc + ".tmp"));
}

// When the first copy back fails, the document stays as it was with its date, the complete
// compacted copy stays beside it, and the result is still crOk.
TEST(ShrinkFile, RefusedCopyBackKeepsTheCompleteCopyAndReportsSuccess) {
  TempDir dir;
  const std::string doc = dir / "letter.doc";
  CopyFile(CorpusDocument(), doc);
  SetLastWrite(doc, kWhen);
  FaultServices faults(os::services());
  os::ScopedServices use(faults);
  faults.FailNth(Op::CopyFileA, 1);
  EXPECT_EQ(ShrinkFile(doc), crOk);
  EXPECT_EQ(ReadBytes(doc), ReadBytes(CorpusDocument()));
  EXPECT_LE(std::abs(LastWrite(doc) - kWhen), 1);
  EXPECT_TRUE(SameTree(doc + ".tmp", CorpusDocument()));
  EXPECT_LT(ReadBytes(doc + ".tmp").size(), ReadBytes(doc).size());
}

// The DOS form starts at 1980, so FileAge gives -1 and the old date cannot be restored after
// compacting.
TEST(ShrinkFile, DateBefore1980CannotBeKept) {
  TempDir dir;
  const std::string doc = dir / "old.doc";
  CopyFile(CorpusDocument(), doc);
  const std::time_t old = LocalTime(1975, 3, 1, 8, 0, 0);
  SetLastWrite(doc, old);
  EXPECT_EQ(FileAge(doc), -1);
  EXPECT_EQ(ShrinkFile(doc), crOk);
  EXPECT_TRUE(SameTree(doc, CorpusDocument()));
  // It carries the time its copy was written.
  EXPECT_GT(LastWrite(doc), LocalTime(2020, 1, 1, 0, 0, 0));
}

TEST(FileAge, PacksTheLocalTimeOfExactlyThatFile) {
  TempDir dir;
  // The search ignores case; on Linux both names can exist side by side.
  WriteBytes(dir / "Brief.doc", "a");
  WriteBytes(dir / "brief.doc", "b");
  SetLastWrite(dir / "Brief.doc", LocalTime(2015, 6, 1, 12, 34, 56));
  SetLastWrite(dir / "brief.doc", LocalTime(2107, 12, 31, 23, 59, 58));
  const auto packed = [](int y, int mo, int d, int h, int mi, int s) {
    // Date in the high 16 bits, time in the low: for 2015-06-01 12:34:56 the date is
    // (35<<9)|(6<<5)|1 = 18113 and the time (12<<11)|(34<<5)|28 = 25692, seconds halved.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(((y - 1980) << 9) | (mo << 5) | d)
                                         << 16 |
                                     ((h << 11) | (mi << 5) | (s / 2)));
  };
  EXPECT_EQ(FileAge(dir / "Brief.doc"), packed(2015, 6, 1, 12, 34, 56));
  // 2107 is year offset 127, the largest that fits, which sets the top bit, so the packed value is
  // negative; the unsigned cast before the shift keeps that well defined.
  EXPECT_EQ(FileAge(dir / "brief.doc"), packed(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(FileAge(dir / "missing.doc"), -1);
  // Both a missing name and a folder give -1.
  EXPECT_EQ(FileAge(dir.path()), -1);
}

}  // namespace
}  // namespace qbatch
