/*
 * Tests ShrinkOne on a file that CollectFiles listed but that was deleted before shrinking. It
 * also tests the conversions between host paths and the walk's drive-letter paths. The first test
 * copies a sample document from the directory named by QB_SHARED_DIR into a fresh mkdtemp
 * directory, so runs do not clash.
 */
#include "cfshrink/shrink_one.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "cfshrink/file_set.h"

namespace cfshrink {
namespace {

namespace fs = std::filesystem;

TEST(ShrinkOne, AFileThatVanishedAfterTheWalkListedItIsPassedOver) {
  std::string tmpl = (fs::path(testing::TempDir()) / "cfshrink_vanish_XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const fs::path doc = dir / "Brief.doc";
  fs::copy_file(
      fs::path(std::getenv("QB_SHARED_DIR")) / "corpus/word/poi/test-data/document/test.doc", doc);
  // Adding the owner write bit keeps the copy's mode independent of the source file's.
  fs::permissions(doc, fs::perms::owner_write, fs::perm_options::add);

  Options options;
  options.paths = {dir.string()};
  options.patterns = {"*.doc"};
  const FileSet set = CollectFiles(options);
  ASSERT_EQ(set.files.size(), 1u);
  EXPECT_EQ(set.files[0].path, doc.string());
  EXPECT_EQ(set.files[0].size, 32768u);

  // Deleting after the walk leaves set.files[0] naming a missing path. Both dry and real runs must
  // report kReasonVanished with after equal to before and create nothing.
  fs::remove(doc);
  for (bool dry_run : {true, false}) {
    const FileOutcome outcome = ShrinkOne(set.files[0], dry_run);
    EXPECT_EQ(outcome.status, Status::kPassedOver);
    EXPECT_EQ(outcome.reason, kReasonVanished);
    EXPECT_EQ(outcome.after, outcome.before);
  }
  EXPECT_TRUE(fs::is_empty(dir)) << "something was created for a file that is gone";
  fs::remove_all(dir);
}

TEST(HostPath, ThroughTheWalksDrivePathsAndBack) {
  const std::string dir = AbsoluteHostPath(testing::TempDir());
  const std::string walked = WalkPathFromHost(dir);
  // The walked form must contain a drive root ":\", and going back turns its backslashes into
  // slashes.
  EXPECT_NE(walked.find(":\\"), std::string::npos) << walked;
  EXPECT_EQ(HostPathFromWalk(walked + "\\Brief.doc"), dir + "/Brief.doc");
  EXPECT_EQ(HostPathFromWalk(WalkPathFromHost("/") + "\\etc"), "/etc");  // doubled at a root

  // A trailing slash is dropped except on the root itself, and a relative path is made absolute
  // against the current directory.
  EXPECT_EQ(AbsoluteHostPath("/srv/docs/"), "/srv/docs");
  EXPECT_EQ(AbsoluteHostPath("/"), "/");
  EXPECT_EQ(AbsoluteHostPath("docs"), fs::current_path().string() + "/docs");
}

}  // namespace
}  // namespace cfshrink
