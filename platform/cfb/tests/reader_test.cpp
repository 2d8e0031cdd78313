// Reading untrusted files: the quirks real files carry are copied through,
// damage that would make the copy wrong is refused before a target exists.
#include <gtest/gtest.h>

#include <functional>

#include "platform/cfb/format.h"
#include "platform/cfb/tests/support.h"

namespace cfb::testing {
namespace {

using namespace format;
using Patch = std::function<void(RawFile&)>;

// root: WordDocument (5000, sectors), 1Table (3000, mini), Data (600, mini),
// Empty (0), ObjectPool/_1/{Contents (100, mini), Big (4500, last sectors)}.
class CfbReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TreeBuilder t;
    t.Stream(0, u"WordDocument", 5000);
    t.Stream(0, u"1Table", 3000);
    t.Stream(0, u"Data", 600);
    t.Stream(0, u"Empty", 0);
    // Storage returns the new entry's index, which later Stream and Storage calls take as their
    // parent; index 0 is the root.
    std::uint32_t pool = t.Storage(0, u"ObjectPool");
    std::uint32_t object = t.Storage(pool, u"_1");
    t.Stream(object, u"Contents", 100);
    t.Stream(object, u"Big", 4500);
    base_ = dir_ / "base.doc";
    WriteFixture(base_, t.tree());
  }

  // Each call reloads base.doc, so every case starts from the undamaged fixture; the result always
  // goes to patched.doc, replacing the previous case's file.
  std::string Patched(const Patch& patch) {
    RawFile raw(base_);
    patch(raw);
    std::string path = dir_ / "patched.doc";
    raw.Save(path);
    return path;
  }

  TempDir dir_;
  std::string base_;
};

// For streams held in the mini stream the start read by Start is a mini sector index, which
// SetMiniFat and the mini refusals rely on.
std::uint8_t* Named(RawFile& raw, const char16_t* name) { return raw.Entry(raw.FindEntry(name)); }
std::uint32_t Start(RawFile& raw, const char16_t* name) {
  return Get32(Named(raw, name) + entry::kStartSector);
}
// Only the mini FAT's first sector is located, so `mini` must be an entry that lies in that
// sector.
void SetMiniFat(RawFile& raw, std::uint32_t mini, std::uint32_t value) {
  std::uint32_t first = Get32(&raw.bytes[header::kFirstMiniFatSector]);
  Put32(&raw.bytes[raw.SectorOffset(first) + 4 * mini], value);
}
// The length is in bytes and counts the terminator, so "Stale" with 5 code units gives 12.
void SetName(std::uint8_t* e, const std::u16string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) Put16(e + 2 * i, name[i]);
  Put16(e + 2 * name.size(), 0);
  Put16(e + entry::kNameLength, static_cast<std::uint16_t>(2 * name.size() + 2));
}

struct Case {
  const char* what;
  Patch patch;
};

TEST_F(CfbReaderTest, ToleratedQuirksCopyTheSameTree) {
  const Case cases[] = {
      // Old writers left the high half of a version 3 size uninitialised.
      {"garbage in the high 32 bits of sizes",
       [](RawFile& r) {
         // One stream in sectors and one in the mini stream get a polluted high half, so only the
         // low 32 bits may decide either size.
         Put32(Named(r, u"WordDocument") + entry::kStreamSize + 4, 0xDEADBEEF);
         Put32(Named(r, u"Data") + entry::kStreamSize + 4, 1);
       }},
      // "Big" holds the last sector, 404 of its 512 bytes in use.
      {"last sector cut short", [](RawFile& r) { r.bytes.resize(r.bytes.size() - 108); }},
      {"data after the last sector",
       [](RawFile& r) { r.bytes.resize(r.bytes.size() + 300, 0xAB); }},
      {"FAT sector marked end-of-chain", [](RawFile& r) { r.SetFat(r.FatSector(0), kEndOfChain); }},
      {"header counts disagree with the chains",
       [](RawFile& r) {
         // None of these counts match the fixture, so the reader has to take the FAT, mini FAT and
         // directory from the DIFAT and the chains.
         Put32(&r.bytes[header::kFatSectorCount], 3);  // DIFAT[1..2] are FREESECT
         Put32(&r.bytes[header::kMiniFatSectorCount], 9);
         Put32(&r.bytes[header::kDirectorySectorCount], 4);
       }},
      {"FAT count naming a sector past the end the file does not need",
       [](RawFile& r) {
         // The count grows to two, and the second DIFAT slot names a sector that no chain reaches.
         Put32(&r.bytes[header::kFatSectorCount], 2);
         Put32(&r.bytes[header::kDifat + 4], 0x47C);
       }},
      {"transaction signature",
       [](RawFile& r) { Put32(&r.bytes[header::kTransactionSignature], 7); }},
      {"minor version 0x3B", [](RawFile& r) { Put16(&r.bytes[header::kMinorVersion], 0x3B); }},
      {"minor version 0x21", [](RawFile& r) { Put16(&r.bytes[header::kMinorVersion], 0x21); }},
      {"header CLSID set", [](RawFile& r) { r.bytes[header::kClsid + 3] = 0x42; }},
      {"unbalanced sibling tree with two reds in a row",
       [](RawFile& r) {
         // The root's children as one right-leaning chain, all red.
         const char16_t* order[] = {u"Data", u"Empty", u"1Table", u"ObjectPool", u"WordDocument"};
         // The five children, in ascending name length, become one right-linked list of red nodes.
         // Every entry stays reachable and in order, but the balance and colour rules are broken.
         Put32(r.Entry(0) + entry::kChild, r.FindEntry(order[0]));
         for (int i = 0; i < 5; ++i) {
           std::uint8_t* e = Named(r, order[i]);
           e[entry::kColor] = kRed;
           Put32(e + entry::kLeftSibling, kNoStream);
           Put32(e + entry::kRightSibling, i < 4 ? r.FindEntry(order[i + 1]) : kNoStream);
         }
       }},
      {"stale unused entries",
       [](RawFile& r) {
         // ASSERT_GT returns only from the lambda, so a directory that is too small fails the test
         // and leaves the case unpatched.
         ASSERT_GT(r.entry_count(), 10u);
         // Nothing links to this entry, so the reader must not check its stream fields and the
         // copy must not carry it.
         std::uint8_t* e = r.Entry(10);
         SetName(e, u"Stale");
         e[entry::kObjectType] = kTypeStream;
         Put32(e + entry::kStartSector, 0);  // a FAT sector
         Put32(e + entry::kStreamSize, 9999);
         // Left sibling 0 is the root, a loop if the entry were ever walked.
         Put32(e + entry::kLeftSibling, 0);
       }},
      {"CLSID, state bits and times on a stream",
       [](RawFile& r) {
         // SameTree runs without meta, so these bytes must not disturb the tree or stream data,
         // though they need not be carried.
         std::uint8_t* e = Named(r, u"Data");
         for (std::size_t k = entry::kClsid; k < entry::kStartSector; ++k) e[k] = 0x5A;
       }},
      {"storage with start sector and size",
       [](RawFile& r) {
         // Start and size on a storage must be ignored rather than followed as a 1234-byte chain.
         Put32(Named(r, u"ObjectPool") + entry::kStartSector, 3);
         Put32(Named(r, u"ObjectPool") + entry::kStreamSize, 1234);
       }},
      {"empty stream with a start sector",
       [](RawFile& r) { Put32(Named(r, u"Empty") + entry::kStartSector, 0); }},
      {"stream with a child link",
       [](RawFile& r) { Put32(Named(r, u"Data") + entry::kChild, r.FindEntry(u"Contents")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Patched(c.patch);
    std::string target = dir_ / "out.doc";
    // ASSERT ends the whole test at the first refused quirk.
    ASSERT_EQ(S_OK, Compact(source, target)) << StgLastErrorText();
    EXPECT_EQ(0, SameTree(base_, target));
    ExpectWellFormed(target);
  }
}

// Moves the sectors of a chain so that its block k sits where block
// order[k] was, and relinks the chain to match.
void Rearrange(RawFile& r, std::uint8_t* entryBytes, bool mini, const std::vector<int>& order) {
  // Mini blocks are 64 bytes, the only mini sector size the header check accepts.
  std::uint32_t unit = mini ? 64 : r.sector_size();
  std::uint32_t miniFat = Get32(&r.bytes[header::kFirstMiniFatSector]);
  std::uint32_t miniStream = Get32(r.Entry(0) + entry::kStartSector);
  auto next = [&](std::uint32_t id) {
    return mini ? Get32(&r.bytes[r.SectorOffset(miniFat) + 4 * id]) : r.Fat(id);
  };
  auto link = [&](std::uint32_t id, std::uint32_t to) {
    if (mini) {
      Put32(&r.bytes[r.SectorOffset(miniFat) + 4 * id], to);
    } else {
      r.SetFat(id, to);
    }
  };
  auto offset = [&](std::uint32_t id) {
    // The fixtures' mini stream is contiguous and fits in its first sectors.
    return mini ? r.SectorOffset(miniStream) + std::uint64_t{id} * 64 : r.SectorOffset(id);
  };
  // This takes exactly order.size() ids and never looks for end of chain, so order needs one entry
  // per block of the chain.
  std::vector<std::uint32_t> chain;
  for (std::uint32_t id = Get32(entryBytes + entry::kStartSector); chain.size() < order.size();
       id = next(id)) {
    chain.push_back(id);
  }
  // All blocks are read before any is written, since writing block k into chain[order[k]] could
  // overwrite a block not yet read.
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::uint32_t id : chain) {
    blocks.emplace_back(r.bytes.begin() + offset(id), r.bytes.begin() + offset(id) + unit);
  }
  // With order {9,...,0}, block 0 goes to chain[9] and links to chain[8], and the last block ends
  // at chain[0]. The stream reads the same through the new links while its sectors run backwards.
  for (std::size_t k = 0; k < order.size(); ++k) {
    std::uint32_t id = chain[order[k]];
    std::copy(blocks[k].begin(), blocks[k].end(), r.bytes.begin() + offset(id));
    link(id, k + 1 < order.size() ? chain[order[k + 1]] : kEndOfChain);
  }
  // The entry must start where block 0 now sits.
  Put32(entryBytes + entry::kStartSector, chain[order[0]]);
}

TEST_F(CfbReaderTest, FragmentedChainsAreFollowed) {
  std::string source = Patched([](RawFile& r) {
    // 5000 bytes fill ten 512-byte sectors, reversed here. Big's 4500 bytes take nine, rotated so
    // that block 0 sits in the fifth.
    Rearrange(r, Named(r, u"WordDocument"), false, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    Rearrange(r, Named(r, u"Big"), false, {4, 5, 6, 7, 8, 0, 1, 2, 3});
    std::vector<int> order(47);
    // 3000 bytes are 47 mini sectors (46 full, one with 56 bytes). Because 47 is prime, k*5 mod 47
    // takes each value 0..46 once; for example, k=10 gives 3.
    for (int k = 0; k < 47; ++k) order[k] = (k * 5) % 47;
    Rearrange(r, Named(r, u"1Table"), true, order);
  });
  ASSERT_EQ(S_OK, Compact(source, dir_ / "out.doc")) << StgLastErrorText();
  // The independent reader confirms that the rearranged source still holds base.doc's tree, so a
  // mismatch in the copy points at the engine.
  EXPECT_EQ(0, SameTree(base_, source)) << "fixture broken";
  EXPECT_EQ(0, SameTree(base_, dir_ / "out.doc"));
}

TEST_F(CfbReaderTest, Version3HeaderWith4096ByteSectors) {
  TreeBuilder t;
  t.Stream(0, u"WordDocument", 9000);
  t.Stream(t.Storage(0, u"s"), u"small", 10);
  std::string v4 = dir_ / "v4.doc";
  WriteFixture(v4, t.tree(), 4);
  RawFile raw(v4);
  // Only the major version changes; the 4096-byte sector shift stays, so the copy matches only if
  // the reader sizes sectors from the shift.
  Put16(&raw.bytes[header::kMajorVersion], 3);
  raw.Save(dir_ / "v3big.doc");
  ASSERT_EQ(S_OK, Compact(dir_ / "v3big.doc", dir_ / "out.doc")) << StgLastErrorText();
  EXPECT_EQ(0, SameTree(v4, dir_ / "out.doc"));
}

// Size-based cases: WordDocument at 5000 + 1024 bytes needs twelve sectors where its chain has
// ten. A root size of 128 gives two mini sectors for 3700 bytes of mini streams. Cutting 512 bytes
// drops the last sector, losing Big's 404 bytes in use there.
TEST_F(CfbReaderTest, DamageThatWouldMakeTheCopyWrongIsRefused) {
  // Directory cases: _1's child set to ObjectPool, its own parent, closes a cycle. Set to
  // WordDocument, it reaches an entry the root also reaches. Renaming 1Table to worddocument gives
  // the root two children that are equal once case is ignored.
  struct Refusal {
    const char* what;
    // STG_E_INVALIDHEADER covers only the header's own fields (byte order, version and sector
    // shifts). Damage reached through header pointers such as the DIFAT or first directory sector
    // is STG_E_DOCFILECORRUPT.
    HRESULT expected;
    Patch patch;
  };
  // Name cases: "Data" has 4 code units, so a length of 8 bytes leaves out its terminator. 66
  // exceeds the 64-byte field, and zeroing unit 4 of WordDocument puts a NUL before its end.
  const Refusal cases[] = {
      {"stream chain loops", STG_E_DOCFILECORRUPT,
       [](RawFile& r) {
         std::uint32_t s = Start(r, u"WordDocument");
         // WordDocument's second sector now leads back to its first, a two-sector loop.
         r.SetFat(r.Fat(s), s);
       }},
      {"stream chain leaves the file", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { r.SetFat(Start(r, u"WordDocument"), 0x10000); }},
      {"stream chain shorter than its size", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(Named(r, u"WordDocument") + entry::kStreamSize, 5000 + 1024); }},
      {"sector owned by two streams", STG_E_DOCFILECORRUPT,
       [](RawFile& r) {
         // Both chains now claim WordDocument's first sector, and Big's own sectors are left
         // unreferenced.
         Put32(Named(r, u"Big") + entry::kStartSector, Start(r, u"WordDocument"));
       }},
      {"stream runs into a FAT sector", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { r.SetFat(Start(r, u"WordDocument"), r.FatSector(0)); }},
      {"mini chain loops", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { SetMiniFat(r, Start(r, u"1Table") + 1, Start(r, u"1Table")); }},
      {"mini sector owned by two streams", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(Named(r, u"Data") + entry::kStartSector, Start(r, u"1Table")); }},
      {"mini stream shorter than its streams", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(r.Entry(0) + entry::kStreamSize, 128); }},
      {"data cut off by the end of the file", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { r.bytes.resize(r.bytes.size() - 512); }},
      {"directory entry cut off by the end of the file", STG_E_DOCFILECORRUPT,
       [](RawFile& r) {
         // The directory's last sector (holding "Big") moved to the end of
         // the file, and only its first 100 bytes kept.
         std::uint32_t d0 = Get32(&r.bytes[header::kFirstDirectorySector]);
         // This assumes a three-sector directory, so d2 is the one moved.
         std::uint32_t d1 = r.Fat(d0);
         std::uint32_t d2 = r.Fat(d1);
         // The sector index that bytes appended at the end take when the file is a whole number of
         // 512-byte units. For example, at 20 units the new sector is 19.
         auto fresh = static_cast<std::uint32_t>(r.bytes.size() / 512 - 1);
         std::vector<std::uint8_t> part(r.bytes.begin() + r.SectorOffset(d2),
                                        r.bytes.begin() + r.SectorOffset(d2) + 100);
         r.bytes.insert(r.bytes.end(), part.begin(), part.end());
         // d1 now leads to the partial copy, which ends the chain; the old d2 stays in the file
         // but off the chain.
         r.SetFat(d1, fresh);
         r.SetFat(fresh, kEndOfChain);
       }},
      {"directory loop", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(Named(r, u"_1") + entry::kChild, r.FindEntry(u"ObjectPool")); }},
      {"entry reached twice", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(Named(r, u"_1") + entry::kChild, r.FindEntry(u"WordDocument")); }},
      {"link beyond the directory", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(Named(r, u"Contents") + entry::kLeftSibling, 999); }},
      {"root entry of the wrong type", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { r.Entry(0)[entry::kObjectType] = kTypeStorage; }},
      {"unallocated entry in the tree", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Named(r, u"Data")[entry::kObjectType] = kTypeUnallocated; }},
      {"unknown object type in the tree", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Named(r, u"Data")[entry::kObjectType] = 3; }},
      {"name length over 64 bytes", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put16(Named(r, u"Data") + entry::kNameLength, 66); }},
      {"empty name", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put16(Named(r, u"Data") + entry::kNameLength, 0); }},
      {"NUL inside a name", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put16(Named(r, u"WordDocument") + 2 * 4, 0); }},
      {"name without its terminator", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put16(Named(r, u"Data") + entry::kNameLength, 8); }},
      {"two siblings whose names differ only in case", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { SetName(Named(r, u"1Table"), u"worddocument"); }},
      {"FAT sector outside the file", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(&r.bytes[header::kDifat], 0x5000); }},
      {"directory outside the file", STG_E_DOCFILECORRUPT,
       [](RawFile& r) { Put32(&r.bytes[header::kFirstDirectorySector], 0x9999); }},
      {"byte order mark", STG_E_INVALIDHEADER,
       [](RawFile& r) { Put16(&r.bytes[header::kByteOrder], 0xFEFF); }},
      {"major version 5", STG_E_INVALIDHEADER,
       [](RawFile& r) { Put16(&r.bytes[header::kMajorVersion], 5); }},
      {"sector shift 10", STG_E_INVALIDHEADER,
       [](RawFile& r) { Put16(&r.bytes[header::kSectorShift], 10); }},
      {"mini sector shift 7", STG_E_INVALIDHEADER,
       [](RawFile& r) { Put16(&r.bytes[header::kMiniSectorShift], 7); }},
  };
  // EXPECT lets every case run, so one run reports each case whose code, message or target check
  // fails.
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = Patched(c.patch);
    std::string target = dir_ / "never.doc";
    EXPECT_EQ(c.expected, Compact(source, target));
    // Each service call through Guarded overwrites this text, and success leaves it empty, so a
    // message left by an earlier case cannot pass this check.
    EXPECT_STRNE("", StgLastErrorText());
    EXPECT_FALSE(fs::exists(target)) << "a target was created for a refused source";
  }
}

}  // namespace
}  // namespace cfb::testing
