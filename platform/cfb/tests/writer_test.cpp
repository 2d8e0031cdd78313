// The copy writes the smallest valid file for the tree, with everything the
// tree carries.
#include "platform/cfb/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/cfb/file.h"
#include "platform/cfb/format.h"
#include "platform/cfb/name.h"
#include "platform/os/testing/forwarding_services.h"
#include "platform/cfb/tests/support.h"

namespace cfb::testing {
namespace {

using os::testing::ForwardingServices;

// Compacts `source` and checks the result against it with the independent
// reader, for the smallest size and for every structural promise.
void ExpectFaithfulMinimalCopy(const std::string& source, const std::string& target) {
  // Besides matching tree, metadata and minimal size, the copy must pass ExpectWellFormed, and
  // StgMeasureCompacted must predict its size exactly.
  ASSERT_EQ(S_OK, Compact(source, target)) << StgLastErrorText();
  EXPECT_EQ(0, SameTree(source, target, /*meta=*/true));
  EXPECT_EQ(MinSize(source), fs::file_size(target));
  ExpectWellFormed(target);
  std::uint64_t measured = 0;
  std::u16string name = Wide(source);
  ASSERT_EQ(S_OK, StgMeasureCompacted(name.c_str(), &measured));
  EXPECT_EQ(fs::file_size(target), measured);
}

// Sizes straddle 64-byte mini sectors, 512-byte sectors and the 4096-byte cutoff, with 0 and 1 at
// the edge. Each size appears in the root and again in Inner, so equal names must coexist in
// different storages.
TEST(CfbWriter, StreamSizesAroundTheCutoffAndSectorBoundaries) {
  TempDir dir;
  TreeBuilder t;
  std::uint32_t storage = t.Storage(0, u"Inner");
  for (std::uint64_t size : {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 10000}) {
    std::u16string name = Wide("s" + std::to_string(size));
    t.Stream(0, name, size);
    t.Stream(storage, name, size);
  }
  WriteFixture(dir / "src.doc", t.tree());
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

// The root and storages carry CLSIDs, state bits and times; a nested storage with only a creation
// time and a stream whose name starts with a control character check that these go through the
// copy unchanged.
TEST(CfbWriter, KeepsClsidsStateBitsAndTimesOfRootAndStorages) {
  TempDir dir;
  TreeBuilder t;
  t[0].clsid = {0x00, 0x09, 0x02, 0x00, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  t[0].state_bits = 0x11;
  t[0].modified = 0x01D0000012345678;
  std::uint32_t a = t.Storage(0, u"ObjectPool");
  t[a].clsid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  t[a].state_bits = 0xDEADBEEF;
  t[a].created = 0x01C9876543210000;
  t[a].modified = 0x01CA000000000001;
  std::uint32_t b = t.Storage(a, u"_1234567");
  t[b].created = 0x01D5555555555555;
  t.Stream(b, u"\x01Ole", 20);
  t.Stream(0, u"WordDocument", 5000);
  WriteFixture(dir / "src.doc", t.tree());
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

TEST(CfbWriter, SiblingTreesAreRedBlackInNameOrder) {
  TempDir dir;
  TreeBuilder t;
  // Sizes that give perfect trees, one short of them and one past them.
  for (int n : {1, 2, 3, 4, 6, 7, 8, 15, 16, 100}) {
    // i * 7919 % 1000 scrambles the insertion order so the writer has to sort: i = 1 gives "e919",
    // i = 2 gives "e838". 7919 shares no factor with 1000, so the names within a storage stay
    // distinct.
    std::uint32_t s = t.Storage(0, Wide("n" + std::to_string(n)));
    for (int i = 0; i < n; ++i) t.Stream(s, Wide("e" + std::to_string(i * 7919 % 1000)), 1);
  }
  // Order by length first, then upper-cased code units: "b" < "AB" < "ab2",
  // and case-folded letters outside ASCII ("é" after "E", "σ" as "Σ").
  std::uint32_t mixed = t.Storage(0, u"mixed");
  // Each stream is 3 bytes and inserted out of order, so only the directory's sort decides their
  // places.
  for (const char* name : {"ab2", "b", "AB", "Zz", "é", "F", "σx", "Σy", "_"}) {
    t.Stream(mixed, Wide(name), 3);
  }
  WriteFixture(dir / "src.doc", t.tree());
  // The fixture, written by the same writer, is checked before the copy.
  ExpectWellFormed(dir / "src.doc");
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

TEST(CfbWriter, NameOrderFollowsTheFormat) {
  // Length decides first, so "b" precedes "AB" whatever their letters.
  EXPECT_LT(CompareNames(u"b", u"AB"), 0);
  EXPECT_LT(CompareNames(u"AB", u"ac"), 0);
  EXPECT_EQ(CompareNames(u"Abc", u"aBC"), 0);
  EXPECT_EQ(CompareNames(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_EQ(CompareNames(u"\u03c3", u"\u03a3"), 0);
  // Final sigma upper-cases to capital sigma just as σ does, so both equal Σ.
  EXPECT_EQ(CompareNames(u"\u03c2", u"\u03a3"), 0);
  EXPECT_EQ(UpcaseCodeUnit(u'\u00df'), u'\u00df');  // no single upper case
  EXPECT_EQ(UpcaseCodeUnit(u'\u1f80'), u'\u1f88');  // simple, not full, mapping
  EXPECT_EQ(UpcaseCodeUnit(0xD801), 0xD801);        // surrogates stay
  EXPECT_EQ(UpcaseCodeUnit(u'\u2c65'), u'\u2c65');  // MS-CFB 2.6.4 exceptions
  EXPECT_EQ(UpcaseCodeUnit(u'\u023a'), u'\u2c65');
}

// Ten storages of a thousand streams, each under 300 bytes, so every stream goes to the mini
// stream and the directory runs to thousands of entries.
TEST(CfbWriter, TenThousandEntries) {
  TempDir dir;
  TreeBuilder t;
  for (int s = 0; s < 10; ++s) {
    std::uint32_t storage = t.Storage(0, Wide("__substg1.0_" + std::to_string(s)));
    for (int i = 0; i < 1000; ++i) {
      t.Stream(storage, Wide("__properties_version1.0_" + std::to_string(i)), i % 300);
    }
  }
  WriteFixture(dir / "src.doc", t.tree());
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

// A chain of storages 300 deep, with one "data" stream per level: depths 0, 5, 10 and so on hold
// 5000 bytes, above the cutoff, and the rest hold as many bytes as their depth.
TEST(CfbWriter, DeepNesting) {
  TempDir dir;
  TreeBuilder t;
  std::uint32_t parent = 0;
  for (int depth = 0; depth < 300; ++depth) {
    t.Stream(parent, u"data", depth % 5 == 0 ? 5000 : depth);
    parent = t.Storage(parent, u"Nested");
  }
  WriteFixture(dir / "src.doc", t.tree());
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

// More than 109 FAT sectors: the FAT is found through DIFAT sectors, two of
// them here, and the FAT covers them too.
TEST(CfbWriter, FilesThatNeedDifatSectors) {
  TempDir dir;
  TreeBuilder t;
  // 8 MiB plus 9 MiB and 7 bytes is roughly 34800 sectors of 512 bytes, far past the 109 × 128 ids
  // that FAT sectors listed in the header can cover.
  t.Stream(0, u"Big", 8u << 20);
  t.Stream(0, u"Small", 100);
  std::uint32_t s = t.Storage(0, u"More");
  t.Stream(s, u"Big2", (9u << 20) + 7);
  WriteFixture(dir / "src.doc", t.tree());
  Layout layout;
  // Plans the same tree directly to read its DIFAT sector count.
  ASSERT_TRUE(PlanLayout(t.tree(), &layout).ok());
  EXPECT_EQ(2u, layout.difat_sectors);
  ExpectFaithfulMinimalCopy(dir / "src.doc", dir / "dst.doc");
}

TEST(CfbWriter, Version4FilesAreReadAndWritten) {
  TempDir dir;
  TreeBuilder t;
  // 4096 * 3 + 5 bytes puts a stream above the cutoff over four 4096-byte sectors, the last one
  // partial; the 700-byte stream goes to the mini stream.
  t.Stream(0, u"a", 4096 * 3 + 5);
  t.Stream(t.Storage(0, u"s"), u"b", 700);
  WriteFixture(dir / "v4.doc", t.tree(), 4);
  ExpectWellFormed(dir / "v4.doc");
  // Read as version 4, written back as the smallest file: version 3.
  ExpectFaithfulMinimalCopy(dir / "v4.doc", dir / "v3.doc");
}

// For each size, checks the planned version and range-lock flag, and that the sector counts add
// up.
TEST(CfbWriter, ChoosesVersion4OnlyWhenVersion3CannotHoldTheTree) {
  struct Case {
    std::uint64_t size;
    std::uint16_t major;
    bool rangeLock;
  };
  for (Case c : {Case{1ull << 30, 3, false}, Case{0x7E000000, 3, false}, Case{0x7F800000, 4, false},
                 Case{0x7FFFF000, 4, true}, Case{3ull << 30, 4, true}, Case{5ull << 32, 4, true}}) {
    TreeBuilder t;
    t.Stream(0, u"Data", c.size);
    Layout layout;
    ASSERT_TRUE(PlanLayout(t.tree(), &layout).ok());
    EXPECT_EQ(c.major, layout.major) << c.size;
    EXPECT_EQ(c.rangeLock, layout.range_lock) << c.size;
    if (c.major == 3) {
      // A version 3 plan must stay within 0x7FFFFE00 bytes.
      EXPECT_LE(layout.file_size, 0x7FFFFE00u);
    }
    std::uint64_t ss = layout.sector_size;
    EXPECT_EQ(layout.file_size, ss * (1 + layout.total_sectors));
    // The sectors are the stream's, one directory sector, the FAT, the DIFAT and the range-lock
    // sector when planned; the bool counts as 0 or 1.
    EXPECT_EQ(layout.total_sectors, (c.size + ss - 1) / ss + 1 + layout.fat_sectors +
                                        layout.difat_sectors + layout.range_lock);
    // The FAT covers every sector, and one FAT sector fewer would not.
    EXPECT_GE(layout.fat_sectors * ss / 4, layout.total_sectors);
    EXPECT_LT((layout.fat_sectors - 1) * ss / 4, layout.total_sectors);
  }
}

// Takes the writes of a file instead of the disk: keeps the bytes of chosen
// windows, counts the rest.
class CapturingServices : public ForwardingServices {
 public:
  // windows maps a file offset to a buffer; writes that land in a window are copied there, and the
  // rest only move position.
  explicit CapturingServices(std::map<std::uint64_t, std::vector<std::uint8_t>>& windows)
      : ForwardingServices(os::services()), windows_(windows) {}

  // Copies the overlap of [position, position + toWrite) with each window: for a window at 0 of
  // 8192 bytes, a 4096-byte write at 6144 copies 2048 bytes to window[6144]. Reports every byte as
  // written; nothing reaches the disk.
  BOOL WriteFile(HANDLE, const void* buffer, DWORD toWrite, DWORD* written) override {
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    for (auto& [start, window] : windows_) {
      std::uint64_t end = start + window.size();
      std::uint64_t from = std::max(start, position);
      std::uint64_t to = std::min(end, position + toWrite);
      if (from < to) std::memcpy(&window[from - start], bytes + (from - position), to - from);
    }
    position += toWrite;
    *written = toWrite;
    return 1;
  }
  // Treats every seek as absolute from the start of the file, ignores the move method and reports
  // no new position.
  BOOL SetFilePointerEx(HANDLE, std::int64_t distance, std::int64_t*, DWORD) override {
    position = static_cast<std::uint64_t>(distance);
    return 1;
  }
  // Does nothing, so the file on disk stays empty whatever size the layout asks for.
  BOOL SetEndOfFile(HANDLE) override { return 1; }

  std::uint64_t position = 0;

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>>& windows_;
};

// A stream across the 2 GB mark in a version 4 file: the range-lock sector
// (MS-CFB 2.8) is allocated, marked end-of-chain, holds zeros, and the
// stream's chain steps over it. Written to nowhere, checked in windows.
TEST(CfbWriter, Version4FileOver2GbStepsOverTheRangeLockSector) {
  using namespace format;
  TreeBuilder t;
  t.Stream(0, u"Big", 0x80100000);
  Layout layout;
  ASSERT_TRUE(PlanLayout(t.tree(), &layout).ok());
  ASSERT_EQ(4, layout.major);
  ASSERT_TRUE(layout.range_lock);
  // Rounds the range-lock offset down to a sector start; sector id n starts at byte (n + 1) *
  // 4096, so the lock sector's id is that offset / 4096 - 1.
  const std::uint64_t lockOffset = kRangeLockOffset & ~std::uint64_t{4095};
  const std::uint32_t lockId = static_cast<std::uint32_t>(lockOffset / 4096 - 1);
  std::map<std::uint64_t, std::vector<std::uint8_t>> windows;
  // Captures the header sector, the FAT and DIFAT sectors and one more, enough for the fat lambda
  // below to follow the DIFAT.
  windows[0].resize((1 + layout.fat_sectors + layout.difat_sectors + 1) * 4096);
  // Captures the sector before the lock sector, the lock sector and the sector after it.
  windows[lockOffset - 4096].resize(3 * 4096);
  CapturingServices capture(windows);
  TempDir dir;
  std::unique_ptr<File> file;
  std::u16string name = Wide(dir / "big.doc");
  ASSERT_TRUE(
      File::Open(name.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS, &file)
          .ok());
  {
    os::ScopedServices scoped(capture);
    // Every 4096-byte block of the stream holds its block number + 1.
    Status s = WriteCompoundFile(
        t.tree(), layout,
        [](const Element& e, Output& out) {
          for (std::uint64_t done = 0; done < e.size;) {
            std::span<std::uint8_t> space = out.Space();
            // n stops at the next 4096-byte boundary, so each memset stays inside one block and
            // stamps it with the low byte of block number + 1.
            std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>({space.size(), e.size - done, 4096 - done % 4096}));
            std::memset(space.data(), static_cast<int>(done / 4096 + 1) & 0xFF, n);
            if (Status c = out.Commit(n); !c.ok()) return c;
            done += n;
          }
          return Status();
        },
        *file);
    ASSERT_TRUE(s.ok()) << s.message();
    // The file is closed while capture is still installed, so anything done on close also goes
    // through it.
    file.reset();
  }
  // The last write ends at the planned file size.
  EXPECT_EQ(layout.file_size, capture.position);
  const std::vector<std::uint8_t>& head = windows[0];
  auto sector = [&](std::uint32_t id) { return &head.at((std::size_t{id} + 1) * 4096); };
  // Finds a FAT entry at 1024 ids per 4096-byte FAT sector: the first kHeaderDifatEntries FAT
  // sectors come from the header, later ones from DIFAT sectors of 1023 entries, whose 1024th slot
  // links to the next.
  auto fat = [&](std::uint32_t id) {
    std::uint32_t index = id / 1024;
    std::uint32_t fatSector = 0;
    if (index < kHeaderDifatEntries) {
      fatSector = Get32(&head[header::kDifat + 4 * index]);
    } else {
      std::uint32_t difat = Get32(&head[header::kFirstDifatSector]);
      for (index -= kHeaderDifatEntries; index >= 1023; index -= 1023) {
        difat = Get32(sector(difat) + 4 * 1023);
      }
      fatSector = Get32(sector(difat) + 4 * index);
    }
    return Get32(sector(fatSector) + 4 * (id % 1024));
  };
  // The lock sector ends a chain of its own, and the sector before it links straight past it to
  // lockId + 1.
  EXPECT_EQ(kEndOfChain, fat(lockId));
  EXPECT_EQ(lockId + 1, fat(lockId - 1));
  // The stream starts after the FAT and the directory; its block k lies in
  // sector start + k, one further once past the lock sector.
  std::uint32_t start = static_cast<std::uint32_t>(layout.fat_sectors + layout.difat_sectors + 1);
  const std::vector<std::uint8_t>& around = windows[lockOffset - 4096];
  // The block held by the sector just before the lock sector; the sector after the lock holds the
  // next block, because the lock sector takes no block.
  std::uint32_t blockBefore = lockId - 1 - start;
  for (std::size_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(static_cast<std::uint8_t>(blockBefore + 1), around[i]);
    ASSERT_EQ(0, around[4096 + i]) << "range-lock sector holds data";
    ASSERT_EQ(static_cast<std::uint8_t>(blockBefore + 2), around[8192 + i]);
  }
}

// Creating a file and releasing it without a copy must leave 3 × 512 bytes: a header, one FAT
// sector and one directory sector, well formed and the same tree, metadata included, as a fixture
// written from an empty TreeBuilder.
TEST(CfbWriter, CreatedFileWithoutCopyIsAnEmptyCompoundFile) {
  TempDir dir;
  IStorage* storage = nullptr;
  std::u16string name = Wide(dir / "new.doc");
  ASSERT_EQ(S_OK, StgCreateDocfile(name.c_str(), 0x1012, 0, &storage));
  storage->Release();
  EXPECT_EQ(3u * 512, fs::file_size(dir / "new.doc"));
  ExpectWellFormed(dir / "new.doc");
  TreeBuilder empty;
  WriteFixture(dir / "empty.doc", empty.tree());
  EXPECT_EQ(0, SameTree(dir / "new.doc", dir / "empty.doc", true));
}

}  // namespace
}  // namespace cfb::testing
