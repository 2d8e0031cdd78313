// Compress end to end, through the exported function of libcfpress.so.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>
#include <set>

#include "cfpress.h"
#include "gtest/gtest.h"
#include "library/testing/compound_file_builder.h"
#include "library/tests/test_support.h"
#include "platform/os/services.h"

namespace cfpress::testing {
namespace {

// A document-like tree: short and long streams on both sides of the 4096-byte
// cutoff, an empty stream, an empty storage, nested storages with CLSIDs,
// state bits and times, names that sort differently upper-cased.
Entry SampleTree() {
  // The parts of the tree by size: 4095 bytes (just under the cutoff), 4096 bytes (exactly on it),
  // and 9000 and 30000 bytes as regular streams, one of them nested two storages deep.
  Entry pool = Entry::Storage(
      u"ObjectPool",
      {Entry::Storage(u"_1234567890", {Entry::Stream(u"\u0001Ole", std::string(20, '\x01')),
                                       Entry::Stream(u"\u0003ObjInfo", "\x00\x03\x00\x01"),
                                       Entry::PatternStream(u"CONTENTS", 9000, 11)}),
       Entry::Storage(u"_empty")});
  pool.clsid = {0x0B, 0x0C, 0x0D, 0x0E, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  pool.state_bits = 0x20;
  pool.creation_time = 0x01D9A1B2C3D4E5F6ull;
  pool.modified_time = 0x01D9A1B2C3D4E5F7ull;
  // Gives the nested storage "_1234567890" its own creation time, separate from the pool's.
  pool.children[0].creation_time = 0x01D0000000000001ull;
  Entry root = Entry::Storage(
      u"", {Entry::PatternStream(u"WordDocument", 30000, 1),
            Entry::PatternStream(u"1Table", 4095, 2), Entry::PatternStream(u"Data", 4096, 3),
            Entry::Stream(u"\u0005SummaryInformation", std::string(200, 'S')),
            Entry::Stream(u"Empty", ""), Entry::Stream(u"\u00e4rger", "x"),
            Entry::Stream(u"zz", "lower case sorts upper-cased"), std::move(pool)});
  root.clsid = {0x06, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  root.modified_time = 0x01D9000000000000ull;
  return root;
}

// The default adds 200 stale sectors to a version 3 file. The helper throws because it is called
// from lambdas and helpers where ASSERT cannot stop the test.
std::string MakeSource(const TempDir& dir, const Layout& layout = {3, 200}) {
  const std::string path = dir / "Brief.doc";
  if (!WriteCompoundFile(path, SampleTree(), layout)) throw std::runtime_error("fixture");
  return path;
}

struct SourceCase {
  const char* name;
  std::function<Entry()> tree;
  Layout layout;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class CompressCopies : public ::testing::TestWithParam<SourceCase> {};

// The same tree must come back with its metadata, and the target's size must equal the reader's
// "minsize" answer for the source. The test reads the answers in the order of the jobs, and no
// descriptor may remain open on either path.
TEST_P(CompressCopies, WritesTheSameTreeMinimallyAndLeavesTheSourceAlone) {
  TempDir dir;
  const std::string source = dir / "Brief.doc";
  const std::string target = source + ".tmp";
  ASSERT_TRUE(WriteCompoundFile(source, GetParam().tree(), GetParam().layout));
  const Snapshot before = Take(source);

  EXPECT_EQ(Compress(source.c_str(), target.c_str(), 1), crOk);

  EXPECT_TRUE(Take(source) == before) << "the source was written";
  EXPECT_EQ(OpenDescriptorsOf(source), 0);
  EXPECT_EQ(OpenDescriptorsOf(target), 0);
  const auto answers = AskReader({{"same-meta", source, target}, {"minsize", source, ""}});
  EXPECT_EQ(answers[0], "ok");
  EXPECT_EQ(FileSize(target), std::stoull(answers[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CompressCopies,
    ::testing::Values(SourceCase{"StaleSectorsV3", SampleTree, {3, 200}},
                      SourceCase{"Version4", SampleTree, {4, 3}},
                      // 8 MiB of data need more FAT sectors than the header lists.
                      SourceCase{"DifatChain",
                                 [] {
                                   // The arithmetic behind it: 8 MiB in 512-byte sectors is 16384
                                   // sectors, which alone need 128 FAT sectors of 128 entries
                                   // each.
                                   return Entry::Storage(
                                       u"", {Entry::PatternStream(u"WordDocument", 8 << 20, 5),
                                             Entry::Stream(u"1Table", "t")});
                                 },
                                 {3, 1000}},
                      SourceCase{"EmptyRoot", [] { return Entry::Storage(u""); }, {3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Compress, ReservedChangesNothing) {
  TempDir dir;
  const std::string source = MakeSource(dir);
  std::vector<ReaderJob> jobs;
  // Covers both extremes of the reserved argument; each call writes its own target, and all of
  // them are checked against the source in one reader run.
  for (std::int32_t reserved : {INT32_MIN, -1, 0, 1, 2, INT32_MAX}) {
    const std::string target = dir / ("out" + std::to_string(reserved));
    EXPECT_EQ(Compress(source.c_str(), target.c_str(), reserved), crOk) << reserved;
    jobs.push_back({"same", source, target});
  }
  for (const std::string& answer : AskReader(jobs)) EXPECT_EQ(answer, "ok");
}

TEST(Compress, ReplacesAnExistingTargetWhole) {
  TempDir dir;
  const std::string source = MakeSource(dir);
  const std::string target = source + ".tmp";
  // A target left untruncated would stay at least 1 MiB, so the size check below catches a partial
  // overwrite.
  WriteBytes(target, std::string(1 << 20, 'L'));  // larger than the result

  EXPECT_EQ(Compress(source.c_str(), target.c_str(), 1), crOk);

  const auto answers = AskReader({{"same", source, target}, {"minsize", source, ""}});
  EXPECT_EQ(answers[0], "ok");
  EXPECT_EQ(FileSize(target), std::stoull(answers[1]));
}

// The open step fails: the code tells why, and Target is left as it was,
// whether there was a file or not.
struct OpenCase {
  const char* name;
  // Makes the source in `dir`; nullopt passes a null pointer.
  std::function<std::optional<std::string>(const TempDir& dir)> source;
  // The accepted codes; a set so that cases the platform can report either way pass with either
  // one.
  std::set<std::int32_t> codes;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class CompressOpenFails : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CompressOpenFails, CreatesNothing) {
  TempDir dir;
  const std::optional<std::string> source = GetParam().source(dir);
  const char* source_arg = source ? source->c_str() : nullptr;
  const Snapshot before = source ? Take(*source) : Snapshot{};
  const std::string fresh = dir / "fresh.tmp";
  const std::string existing = dir / "existing.tmp";
  WriteBytes(existing, "left from an earlier run");
  const Snapshot existing_before = Take(existing);

  // The same source is tried against a fresh target and then an existing one. Both calls must give
  // the same code, and neither may create the fresh file or change the existing one.
  const std::int32_t code = Compress(source_arg, fresh.c_str(), 1);
  EXPECT_TRUE(GetParam().codes.count(code)) << "code " << code;
  EXPECT_FALSE(Exists(fresh));
  EXPECT_EQ(Compress(source_arg, existing.c_str(), 1), code);
  EXPECT_TRUE(Take(existing) == existing_before);
  if (source) {
    EXPECT_TRUE(Take(*source) == before);
    EXPECT_EQ(OpenDescriptorsOf(*source), 0);
  }
}

// Always writes to "Brief.doc", so BadVersion replaces the file MakeSource just made.
std::string Write(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "Brief.doc";
  WriteBytes(path, bytes);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CompressOpenFails,
    ::testing::Values(
        OpenCase{"Missing", [](const TempDir& d) { return d / "missing.doc"; }, {crSourceNotFound}},
        OpenCase{"PlainText",
                 [](const TempDir& d) { return Write(d, "Sehr geehrte Damen und Herren,\n"); },
                 {crSourceNotStorage}},
        OpenCase{"Zip",
                 [](const TempDir& d) {
                   return Write(
                       d, std::string("PK\x03\x04\x14\x00\x06\x00", 8) + std::string(600, '\0'));
                 },
                 {crSourceNotStorage}},
        OpenCase{"EmptyFile", [](const TempDir& d) { return Write(d, ""); }, {crSourceNotStorage}},
        OpenCase{"BadVersion",
                 [](const TempDir& d) {
                   std::string bytes = ReadBytes(MakeSource(d));
                   // Changes only the low byte of the major version field, to a value that is
                   // neither 3 nor 4.
                   bytes[0x1A] = 7;  // major version
                   return Write(d, bytes);
                 },
                 {crSourceOpenFailed}},
        OpenCase{"ReadOnly",
                 [](const TempDir& d) {
                   const std::string path = MakeSource(d);
                   // A source without write permission counts as an open failure rather than a
                   // success.
                   chmod(path.c_str(), 0444);
                   return path;
                 },
                 {crSourceOpenFailed}},
        OpenCase{"Directory",
                 [](const TempDir& d) {
                   mkdir((d / "Ordner.doc").c_str(), 0755);
                   return d / "Ordner.doc";
                 },
                 {crSourceOpenFailed}},
        // Opening a fifo for reading would wait for a writer forever.
        OpenCase{"Fifo",
                 [](const TempDir& d) {
                   mkfifo((d / "pipe.doc").c_str(), 0644);
                   return d / "pipe.doc";
                 },
                 {crSourceOpenFailed}},
        OpenCase{"EmptyPath",
                 [](const TempDir&) { return std::string(); },
                 {crSourceNotFound, crSourceOpenFailed}},
        OpenCase{"NullPath",
                 [](const TempDir&) { return std::nullopt; },
                 {crSourceNotFound, crSourceOpenFailed}}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds a file open exclusively, as a second instance of the system would,
// in a child process or in this one, until destroyed.
class Holder {
 public:
  // In this process the file is opened through os::services with share mode 0. Otherwise a forked
  // child opens it, reports 'y' or 'n' through the ready pipe, and blocks on release_ until the
  // parent closes the write end.
  Holder(const std::string& path, bool other_process) {
    if (!other_process) {
      handle_ = os::services().CreateFileA(path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0,
                                           os::OPEN_EXISTING, 0);
      held_ = handle_ != os::INVALID_HANDLE_VALUE;
      return;
    }
    int ready[2];
    // If either pipe fails, held_ stays false and the test's ASSERT stops it.
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release_[1]);
      const os::HANDLE h = os::services().CreateFileA(
          path.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, os::OPEN_EXISTING, 0);
      const char answer = h != os::INVALID_HANDLE_VALUE ? 'y' : 'n';
      (void)!write(ready[1], &answer, 1);
      char ignored;
      (void)!read(release_[0], &ignored, 1);
      // _exit skips atexit handlers and static destructors, so the forked copy of the test binary
      // tears nothing down.
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char answer = 'n';
    // The constructor waits for the child's answer, so the file is surely held before Compress
    // runs.
    held_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  // Closing release_[1] gives the child end-of-file on its read, so it exits, and waitpid then
  // reaps it.
  ~Holder() {
    if (child_ > 0) {
      close(release_[1]);
      waitpid(child_, nullptr, 0);
    } else if (handle_ != os::INVALID_HANDLE_VALUE) {
      os::services().CloseHandle(handle_);
    }
  }
  bool held() const { return held_; }

 private:
  bool held_ = false;
  os::HANDLE handle_ = os::INVALID_HANDLE_VALUE;
  pid_t child_ = -1;
  int release_[2] = {-1, -1};
};

class CompressSourceInUse : public ::testing::TestWithParam<bool> {};

TEST_P(CompressSourceInUse, FailsToOpenAndCreatesNothing) {
  TempDir dir;
  const std::string source = MakeSource(dir);
  const std::string target = source + ".tmp";
  const Snapshot before = Take(source);
  {
    Holder holder(source, GetParam());
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(Compress(source.c_str(), target.c_str(), 1), crSourceOpenFailed);
    EXPECT_FALSE(Exists(target));
  }
  EXPECT_TRUE(Take(source) == before);
  // The final call shows that the earlier failure came from the hold and not from the source.
  EXPECT_EQ(Compress(source.c_str(), target.c_str(), 1), crOk) << "once the holder has let go";
}

INSTANTIATE_TEST_SUITE_P(Holders, CompressSourceInUse, ::testing::Values(true, false),
                         [](const auto& info) {
                           return std::string(info.param ? "OtherProcess" : "ThisProcess");
                         });

// The create step fails: the source is closed again untouched, and a file
// in the target's place is left as it was. A target that is the source
// under another name must never truncate it.
struct CreateCase {
  const char* name;
  // Makes the target for `source` in `dir`; nullopt passes a null pointer.
  std::function<std::optional<std::string>(const TempDir& dir, const std::string& source)> target;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CompressCreateFails : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CompressCreateFails, LeavesSourceAndTargetAlone) {
  TempDir dir;
  const std::string source = MakeSource(dir);
  const std::optional<std::string> target = GetParam().target(dir, source);
  const Snapshot source_before = Take(source);
  const Snapshot target_before = target ? Take(*target) : Snapshot{};

  // Every target here, including the source itself under other names, must give
  // crTargetCreateFailed and leave both files as they were.
  EXPECT_EQ(Compress(source.c_str(), target ? target->c_str() : nullptr, 1), crTargetCreateFailed);

  EXPECT_TRUE(Take(source) == source_before) << "the source was changed";
  EXPECT_EQ(OpenDescriptorsOf(source), 0);
  if (target) {
    EXPECT_TRUE(Take(*target) == target_before) << "the target's place was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CompressCreateFails,
    ::testing::Values(
        CreateCase{"MissingDirectory",
                   [](const TempDir& d, const std::string&) { return d / "gone/Brief.doc.tmp"; }},
        CreateCase{"ReadOnlyFile",
                   [](const TempDir& d, const std::string&) {
                     WriteBytes(d / "ro.tmp", "read-only");
                     chmod((d / "ro.tmp").c_str(), 0444);
                     return d / "ro.tmp";
                   }},
        CreateCase{"Directory",
                   [](const TempDir& d, const std::string&) {
                     mkdir((d / "dir.tmp").c_str(), 0755);
                     return d / "dir.tmp";
                   }},
        CreateCase{"EmptyPath", [](const TempDir&, const std::string&) { return std::string(); }},
        CreateCase{"NullPath", [](const TempDir&, const std::string&) { return std::nullopt; }},
        CreateCase{"TheSource", [](const TempDir&, const std::string& s) { return s; }},
        CreateCase{"TheSourceSpelledOtherwise",
                   [](const TempDir& d, const std::string&) {
                     // Resolves to the source by a longer route: for a directory a/b this gives
                     // a/b/./../b//Brief.doc.
                     const std::string base = d.path().substr(d.path().rfind('/') + 1);
                     return d.path() + "/./../" + base + "//Brief.doc";
                   }},
        CreateCase{"HardLinkToSource",
                   [](const TempDir& d, const std::string& s) {
                     link(s.c_str(), (d / "hard.doc").c_str());
                     return d / "hard.doc";
                   }},
        CreateCase{"SymbolicLinkToSource",
                   [](const TempDir& d, const std::string& s) {
                     symlink(s.c_str(), (d / "sym.doc").c_str());
                     return d / "sym.doc";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage inside a file that starts like a compound file. The fixture is a
// root with "Big" (5000 bytes, id 1) and "Small" (100 bytes, two mini sectors, id 2, the top of
// the root's sibling tree): FAT in sector 0, directory in 1, mini FAT in 2,
// mini stream in 3, "Big" in sectors 4 to 13.
constexpr std::size_t SectorOffset(std::size_t sector) { return 512 * (sector + 1); }
constexpr std::size_t FatEntry(std::size_t index) { return SectorOffset(0) + 4 * index; }
constexpr std::size_t DirField(std::size_t id, std::size_t field) {
  return SectorOffset(1) + 128 * id + field;
}

struct DamageCase {
  const char* name;
  std::size_t offset;
  std::uint32_t value;
  std::set<std::int32_t> codes;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class CompressDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CompressDamaged, RefusesOrCopiesFaithfully) {
  TempDir dir;
  const std::string source = dir / "Brief.doc";
  ASSERT_TRUE(
      WriteCompoundFile(source,
                        Entry::Storage(u"", {Entry::PatternStream(u"Big", 5000, 9),
                                             Entry::Stream(u"Small", std::string(100, 's'))}),
                        {3, 0}));
  std::string bytes = ReadBytes(source);
  // Header plus 14 sectors, 7680 bytes, confirms the fixture matches the layout the offsets
  // assume.
  ASSERT_EQ(bytes.size(), SectorOffset(14));
  for (int i = 0; i < 4; ++i) {
    // Writes value little-endian over the 4 bytes at offset.
    bytes[GetParam().offset + i] = static_cast<char>(GetParam().value >> (8 * i));
  }
  WriteBytes(source, bytes);
  const Snapshot before = Take(source);
  const std::string target = source + ".tmp";

  const std::int32_t code = Compress(source.c_str(), target.c_str(), 1);

  EXPECT_TRUE(GetParam().codes.count(code)) << "code " << code;
  EXPECT_TRUE(Take(source) == before);
  // The target is expected to exist exactly when the copy step was reached, that is after crOk or
  // crCopyFailed.
  EXPECT_EQ(Exists(target), code == crOk || code == crCopyFailed);
  EXPECT_EQ(OpenDescriptorsOf(target), 0);
  if (code == crOk) {
    EXPECT_EQ(SameTree(source, target), "ok");
  }
}

// The source is refused either when it is opened or during the copy.
const std::set<std::int32_t> kRefused = {crSourceOpenFailed, crCopyFailed};

INSTANTIATE_TEST_SUITE_P(
    Damage, CompressDamaged,
    ::testing::Values(DamageCase{"FatChainLoops", FatEntry(8), 4, kRefused},
                      DamageCase{"FatLinkBeyondFile", FatEntry(8), 0x100000, kRefused},
                      DamageCase{"StreamStartBeyondFile", DirField(1, 0x74), 0x100000, kRefused},
                      DamageCase{"MiniChainLoops", SectorOffset(2), 0, kRefused},
                      DamageCase{"SiblingsLoop", DirField(1, 0x44), 2, kRefused},
                      DamageCase{"ChildBeyondDirectory", DirField(0, 0x4C), 40, kRefused},
                      DamageCase{"StreamLongerThanChain", DirField(1, 0x78), 9000, kRefused},
                      // Old writers left the high half of a version 3 size
                      // uninitialised; MS-CFB 2.6.3 says to ignore it.
                      DamageCase{
                          "HighSizeWordSetInVersion3", DirField(1, 0x7C), 0x12345678, {crOk}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cfpress::testing
