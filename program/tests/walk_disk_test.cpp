// The walk with ShrinkFile on real folders, mounted as drive D: through a
// mount table of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/posix_services.h"
#include "platform/ui/exceptions.h"
#include "program/directory_walk.h"
#include "program/shrink_file.h"
#include "program/tests/test_files.h"

namespace qbatch {
namespace {

using namespace testing;

const std::time_t kWhen = LocalTime(2019, 11, 5, 7, 8, 9);

class Recorder : public WalkHost {
 public:
  void SetProgressPosition(int position) override { positions.push_back(position); }
  void ProcessMessages() override { ++messages; }
  std::vector<int> positions;
  int messages = 0;
};

// The machine's own drives (the library inside Compress resolves drive
// paths through the same table), or the folder mounted as drive D: through
// a table of the test's own.
class WalkOnDisk : public ::testing::Test {
 protected:
  explicit WalkOnDisk(bool mountAsD = false)
      : sys_(mountAsD
                 ? os::PosixOptions{.mounts =
                                        std::vector<os::Mount>{
                                            {"/", "ext4", "/dev/vda", "System", false},
                                            {drive_.path(), "ext4", "/dev/vdz1", "Daten", false},
                                        }}
                 : os::PosixOptions{}),
        use_(sys_) {}

  // The drive form of a folder under the test's one, as the directory list
  // box would give it.
  std::string DrivePathOf(const std::string& name) {
    return sys_.DrivePath((drive_ / name).c_str());
  }

  // A corpus document at `name` under the drive's folder, dated kWhen.
  std::string AddDocument(const std::string& name) {
    const std::string path = drive_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CopyFile(CorpusDocument(), path);
    SetLastWrite(path, kWhen);
    return path;
  }
  bool Compacted(const std::string& path) {
    return ReadBytes(path).size() < ReadBytes(CorpusDocument()).size() &&
           SameTree(path, CorpusDocument()) && std::abs(LastWrite(path) - kWhen) <= 1;
  }

  TempDir drive_;
  os::PosixServices sys_;
  os::ScopedServices use_;
  Recorder host_;
};

// The library does not know the test's mount table, so the action hands it
// the host path.
class WalkOnMountedDrive : public WalkOnDisk {
 protected:
  WalkOnMountedDrive() : WalkOnDisk(true) {}
};

TEST_F(WalkOnMountedDrive, FromTheDriveRootEveryDocumentIsShrunkInPlace) {
  const std::vector<std::string> docs = {AddDocument("a.doc"), AddDocument(".hidden.doc"),
                                         AddDocument("UPPER.DOC"), AddDocument("sub/inner.doc"),
                                         AddDocument("sub/.dot/deeper/x.doc")};
  WriteBytes(drive_ / "notes.txt", "not a document");
  WriteBytes(drive_ / "letter.docx", "not one either");

  std::vector<std::string> handed;
  WalkOptions options;
  options.action = [&](const std::string& path) {
    handed.push_back(path);
    ShrinkFile(sys_.HostPath(path.c_str()));
  };
  ShrinkDirectory(host_, "D:\\", true, true, options);

  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed,
            (std::vector<std::string>{"D:\\\\.hidden.doc", "D:\\\\UPPER.DOC", "D:\\\\a.doc",
                                      "D:\\\\sub\\.dot\\deeper\\x.doc", "D:\\\\sub\\inner.doc"}));
  // Three documents and one folder at the top.
  EXPECT_EQ(host_.positions, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(host_.messages, 5 + 1);
  for (const std::string& doc : docs) {
    EXPECT_TRUE(Compacted(doc)) << doc;
    EXPECT_FALSE(Exists(doc + ".tmp")) << doc;
  }
  EXPECT_EQ(ReadBytes(drive_ / "notes.txt"), "not a document");
}

TEST_F(WalkOnDisk, AReadOnlyDocumentEndsTheWalkWithItsPath) {
  const std::string first = AddDocument("dir/first.doc");
  const std::string locked = AddDocument("dir/inner/locked.doc");
  const std::string later = AddDocument("dir/inner/zz/later.doc");
  chmod(locked.c_str(), 0444);
  try {
    ShrinkDirectory(host_, DrivePathOf("dir"), true, true);
    ADD_FAILURE() << "the walk went on";
  } catch (const ui::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + DrivePathOf("dir") + "\\inner\\locked.doc");
  }
  EXPECT_TRUE(Compacted(first));
  EXPECT_EQ(ReadBytes(locked), ReadBytes(CorpusDocument()));
  EXPECT_EQ(ReadBytes(later), ReadBytes(CorpusDocument()));
  EXPECT_EQ(host_.positions, std::vector<int>{50});
}

TEST_F(WalkOnDisk, ARemovedDirectoryIsAnEmptyOne) {
  AddDocument("gone/a.doc");
  const std::string gone = DrivePathOf("gone");
  std::filesystem::remove_all(drive_ / "gone");
  ShrinkDirectory(host_, gone, true, true);
  EXPECT_TRUE(host_.positions.empty());
  EXPECT_EQ(host_.messages, 0);
}

}  // namespace
}  // namespace qbatch
