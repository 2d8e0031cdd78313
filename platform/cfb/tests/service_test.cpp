// The service's calls as the library makes them: what open answers for each
// kind of file, that the source is never written nor the target allowed to
// be the source, and that a failure on the way is reported as one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/testing/forwarding_services.h"
#include "platform/cfb/tests/support.h"

namespace cfb::testing {
namespace {

using os::testing::ForwardingServices;

// Each test gets a fresh temporary directory holding source.doc, written by WriteFixture from a
// tree of two root streams and an ObjectPool storage with one stream inside, so the tests below
// can copy, alias, damage or lock a file whose contents are known.
class CfbServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TreeBuilder t;
    t.Stream(0, u"WordDocument", 1500000);  // more than one output buffer
    t.Stream(0, u"1Table", 3000);
    t.Stream(t.Storage(0, u"ObjectPool"), u"Contents", 100);
    source_ = dir_ / "source.doc";
    WriteFixture(source_, t.tree());
  }

  TempDir dir_;
  std::string source_;
};

// Converts the path to UTF-16 and opens it as a root storage with no priority storage, exclusion
// list or reserved value, so each test states only the mode it means.
HRESULT Open(const std::string& path, DWORD mode, IStorage** storage) {
  std::u16string name = Wide(path);
  return StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, storage);
}

// STGM_CREATE asks for a file already at the path to be replaced rather than refused, which
// ExistingTargetIsReplaced relies on; the access and share bits match those Compact uses.
HRESULT Create(const std::string& path, IStorage** storage) {
  std::u16string name = Wide(path);
  return StgCreateDocfile(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                          storage);
}

// Each prepared path has one expected result: a missing file or directory, files that exist but
// are not compound files (text, zero bytes, a header cut short), a directory, a file without write
// permission, and an empty name.
TEST_F(CfbServiceTest, OpenTellsMissingForeignAndUnusableFilesApart) {
  WriteAll(dir_ / "text.doc", std::vector<std::uint8_t>(2000, 'x'));
  WriteAll(dir_ / "empty.doc", {});
  std::vector<std::uint8_t> shortFile = ReadAll(source_);
  shortFile.resize(300);  // the signature, but no whole header
  WriteAll(dir_ / "short.doc", shortFile);
  fs::create_directory(dir_ / "folder.doc");
  fs::copy_file(source_, dir_ / "readonly.doc");
  // With only read bits set, a read-write open is refused by the file system, which Open must
  // report as access denied and not as a foreign file.
  fs::permissions(dir_ / "readonly.doc", fs::perms::owner_read | fs::perms::group_read);

  const struct {
    std::string path;
    HRESULT expected;
  } cases[] = {
      {dir_ / "missing.doc", STG_E_FILENOTFOUND},
      {dir_ / "no-such-dir/x.doc", STG_E_PATHNOTFOUND},
      {dir_ / "text.doc", STG_E_FILEALREADYEXISTS},
      {dir_ / "empty.doc", STG_E_FILEALREADYEXISTS},
      {dir_ / "short.doc", STG_E_FILEALREADYEXISTS},
      {dir_ / "folder.doc", STG_E_ACCESSDENIED},
      {dir_ / "readonly.doc", STG_E_ACCESSDENIED},
      {"", STG_E_INVALIDNAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The out pointer starts as a non-null junk value, so the check below proves that a failing
    // Open clears it rather than merely leaving it untouched.
    IStorage* storage = reinterpret_cast<IStorage*>(1);
    EXPECT_EQ(c.expected, Open(c.path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &storage));
    EXPECT_EQ(nullptr, storage);
  }
}

TEST_F(CfbServiceTest, SourceIsNeverWritten) {
  // Both the bytes and the modification time are compared, because a write that happened to put
  // back the same bytes would still change the time.
  fs::file_time_type before = fs::last_write_time(source_);
  std::vector<std::uint8_t> bytes = ReadAll(source_);
  ASSERT_EQ(S_OK, Compact(source_, dir_ / "target.doc"));
  EXPECT_EQ(bytes, ReadAll(source_));
  EXPECT_EQ(before, fs::last_write_time(source_));
}

// An exclusive open blocks a second exclusive open and also a reading open that denies writers;
// once the first handle is released, the same exclusive open succeeds.
TEST_F(CfbServiceTest, SourceIsHeldExclusivelyUntilReleased) {
  IStorage* first = nullptr;
  ASSERT_EQ(S_OK, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &first));
  IStorage* second = nullptr;
  EXPECT_EQ(STG_E_SHAREVIOLATION, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &second));
  EXPECT_EQ(STG_E_SHAREVIOLATION, Open(source_, STGM_READ | STGM_SHARE_DENY_WRITE, &second));
  first->Release();
  ASSERT_EQ(S_OK, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &second));
  second->Release();
}

// Creating the target over the open source -- by its own name, a hard link,
// a symbolic link or another spelling of the path -- must fail before the
// source loses a byte.
TEST_F(CfbServiceTest, TargetThatIsTheSourceUnderAnotherNameIsRefused) {
  fs::create_hard_link(source_, dir_ / "hardlink.doc");
  fs::create_symlink(source_, dir_ / "symlink.doc");
  std::vector<std::uint8_t> bytes = ReadAll(source_);
  // Each alias reaches the same file: the path itself, a hard link, a symbolic link and a spelling
  // with "/./". The source is reopened each round and released before its bytes are compared.
  for (const std::string& alias : {source_, dir_ / "hardlink.doc", dir_ / "symlink.doc",
                                   dir_.path() + "/./source.doc"}) {
    SCOPED_TRACE(alias);
    IStorage* from = nullptr;
    ASSERT_EQ(S_OK, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &from));
    IStorage* to = nullptr;
    // Only failure is required, not a particular code; the null pointer and the unchanged bytes
    // show that nothing was created over the source or truncated.
    EXPECT_NE(S_OK, Create(alias, &to));
    EXPECT_EQ(nullptr, to);
    from->Release();
    EXPECT_EQ(bytes, ReadAll(source_));
  }
}

TEST_F(CfbServiceTest, ExistingTargetIsReplaced) {
  std::string target = dir_ / "target.doc";
  // The target already holds 500000 bytes of 0xEE. After the copy it must match the source tree
  // including metadata and have exactly the minimal size, so the old contents play no part in the
  // result.
  WriteAll(target, std::vector<std::uint8_t>(500000, 0xEE));
  ASSERT_EQ(S_OK, Compact(source_, target));
  EXPECT_EQ(0, SameTree(source_, target, true));
  EXPECT_EQ(MinSize(source_), fs::file_size(target));
}

TEST_F(CfbServiceTest, TargetThatCannotBeCreated) {
  fs::copy_file(source_, dir_ / "readonly.doc");
  // Only the owner's read bit is left, so replacing the file must fail with access denied, while
  // the missing directory gives path not found.
  fs::permissions(dir_ / "readonly.doc", fs::perms::owner_read);
  const struct {
    std::string path;
    HRESULT expected;
  } cases[] = {
      {dir_ / "no-such-dir/target.doc", STG_E_PATHNOTFOUND},
      {dir_ / "readonly.doc", STG_E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    IStorage* to = nullptr;
    EXPECT_EQ(c.expected, Create(c.path, &to));
    EXPECT_EQ(nullptr, to);
  }
}

// from is the source, other is a copy of it opened as an existing file, and to is a freshly
// created root.
TEST_F(CfbServiceTest, CopyToTakesOnlyAFreshCreatedRoot) {
  IStorage* from = nullptr;
  IStorage* other = nullptr;
  IStorage* to = nullptr;
  fs::copy_file(source_, dir_ / "other.doc");
  ASSERT_EQ(S_OK, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &from));
  ASSERT_EQ(S_OK, Open(dir_ / "other.doc", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &other));
  ASSERT_EQ(S_OK, Create(dir_ / "target.doc", &to));
  GUID iid{};
  char16_t name[] = u"WordDocument";
  char16_t* names[] = {name, nullptr};
  // Refused in turn: no destination, a nonzero count of excluded interfaces, a list of excluded
  // names, a copy into itself, a copy into an opened existing file, and a copy from the fresh root
  // back into the source.
  EXPECT_NE(S_OK, from->CopyTo(0, nullptr, nullptr, nullptr));
  EXPECT_NE(S_OK, from->CopyTo(1, &iid, nullptr, to));
  EXPECT_NE(S_OK, from->CopyTo(0, nullptr, names, to));
  EXPECT_NE(S_OK, from->CopyTo(0, nullptr, nullptr, from));
  EXPECT_NE(S_OK, from->CopyTo(0, nullptr, nullptr, other));
  EXPECT_NE(S_OK, to->CopyTo(0, nullptr, nullptr, from));
  // Only the copy from the source into the fresh root succeeds, and only the first time.
  EXPECT_EQ(S_OK, from->CopyTo(0, nullptr, nullptr, to));
  EXPECT_NE(S_OK, from->CopyTo(0, nullptr, nullptr, to)) << "copied twice into one root";
  to->Release();
  other->Release();
  from->Release();
  // After release the target holds the source tree and other still does too, so the refused copies
  // changed nothing in its tree.
  EXPECT_EQ(0, SameTree(source_, dir_ / "target.doc"));
  EXPECT_EQ(0, SameTree(source_, dir_ / "other.doc"));
}

TEST_F(CfbServiceTest, MeasureMatchesTheCopyAndSharesTheSource) {
  IStorage* reader = nullptr;
  // The source stays open for reading with writers denied while it is measured, so measuring must
  // open it in a way that this share mode allows.
  ASSERT_EQ(S_OK, Open(source_, STGM_READ | STGM_SHARE_DENY_WRITE, &reader));
  std::uint64_t size = 0;
  std::u16string name = Wide(source_);
  EXPECT_EQ(S_OK, StgMeasureCompacted(name.c_str(), &size));
  reader->Release();
  ASSERT_EQ(S_OK, Compact(source_, dir_ / "target.doc"));
  // The size measured beforehand equals the size of the file the copy actually writes.
  EXPECT_EQ(fs::file_size(dir_ / "target.doc"), size);
  std::u16string missing = Wide(dir_ / "missing.doc");
  EXPECT_EQ(STG_E_FILENOTFOUND, StgMeasureCompacted(missing.c_str(), &size));
}

// Fails the chosen call once it has been made `after` times.
class FaultyServices : public ForwardingServices {
 public:
  enum Call { kWrite, kRead, kFlush };
  FaultyServices(Call call, int after, DWORD error)
      : ForwardingServices(os::services()), call_(call), after_(after), error_(error) {}

  // Each override asks Fails first. A failing call returns 0 with the chosen error set as the last
  // error; otherwise the call goes on to the real service.
  BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written) override {
    if (Fails(kWrite)) return 0;
    return inner_.WriteFile(file, buffer, toWrite, written);
  }
  BOOL ReadFileAt(HANDLE file, std::uint64_t offset, void* buffer, DWORD toRead,
                  DWORD* read) override {
    if (Fails(kRead)) return 0;
    return inner_.ReadFileAt(file, offset, buffer, toRead, read);
  }
  BOOL FlushFileBuffers(HANDLE file) override {
    if (Fails(kFlush)) return 0;
    return inner_.FlushFileBuffers(file);
  }

 private:
  // Counts only calls of the chosen kind, and only while armed. after_ drops by one on each such
  // call, so with after 1 the first call passes and the second fails; because after_ keeps falling
  // below zero, every later call of that kind fails too.
  bool Fails(Call call) {
    if (call != call_ || !armed || after_-- > 0) return false;
    inner_.SetLastError(error_);
    return true;
  }

 public:
  // Left false while the test opens and creates, so only the calls CopyTo makes are counted and
  // failed.
  bool armed = false;

 private:
  Call call_;
  int after_;
  DWORD error_;
};

// Each case names which call fails, after how many successes, with which OS error, and the storage
// code CopyTo must turn it into; a full disk gives the same code whether it shows up on a write or
// on the flush.
TEST_F(CfbServiceTest, FailuresDuringTheCopyAreReported) {
  const struct {
    const char* what;
    FaultyServices::Call call;
    int after;
    DWORD error;
    HRESULT expected;
  } cases[] = {
      {"disk full at the first write", FaultyServices::kWrite, 0, os::ERROR_DISK_FULL,
       STG_E_MEDIUMFULL},
      {"write fault later", FaultyServices::kWrite, 1, os::ERROR_WRITE_FAULT, STG_E_WRITEFAULT},
      {"source read fails", FaultyServices::kRead, 0, os::ERROR_READ_FAULT, STG_E_READFAULT},
      {"flush fails", FaultyServices::kFlush, 0, os::ERROR_DISK_FULL, STG_E_MEDIUMFULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new FaultyServices for each case, so each case starts disarmed with its own countdown.
    FaultyServices faulty(c.call, c.after, c.error);
    os::ScopedServices scoped(faulty);
    IStorage* from = nullptr;
    IStorage* to = nullptr;
    ASSERT_EQ(S_OK, Open(source_, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &from));
    ASSERT_EQ(S_OK, Create(dir_ / "target.doc", &to));
    // Armed only after open and create have succeeded, so the fault lands inside the copy.
    faulty.armed = true;
    EXPECT_EQ(c.expected, from->CopyTo(0, nullptr, nullptr, to));
    // Both are released even after a failed copy, and the next case creates the target again.
    to->Release();
    from->Release();
  }
}

}  // namespace
}  // namespace cfb::testing
