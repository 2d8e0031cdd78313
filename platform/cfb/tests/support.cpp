/*
 * Helpers shared by the engine's tests. Wide turns UTF-8 paths into UTF-16. TreeBuilder grows a
 * tree whose element ids are vector indices, and WriteFixture plans a layout and writes that tree
 * with stream bytes from FixtureByte. Compact and OpenOnly run the public open, create and copy
 * calls. RawFile loads a whole file and locates its FAT sectors, DIFAT chain and directory
 * entries, so tests can read or patch bytes and Save them. ExpectWellFormed builds a RawFile and
 * checks the header, FAT, DIFAT and directory rules from the raw bytes alone, walking each sibling
 * tree through CheckSiblings.
 */
#include "platform/cfb/tests/support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/cfb/file.h"
#include "platform/cfb/format.h"
#include "platform/cfb/name.h"
#include "platform/cfb/output.h"
#include "platform/cfb/writer.h"

namespace cfb::testing {

using namespace format;

// Decodes by lead byte: below 0x80 it is one byte, below 0xE0 two, below 0xF0 three, otherwise
// four. It then emits one UTF-16 unit or a surrogate pair; "é" (C3 A9) gives (0x03 << 6) | 0x29 =
// 0xE9.
std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c, extra = 0;
    } else if (c < 0xE0) {
      cp = c & 0x1F, extra = 1;
    } else if (c < 0xF0) {
      cp = c & 0x0F, extra = 2;
    } else {
      cp = c & 0x07, extra = 3;
    }
    // Each continuation byte adds its low six bits below what has been decoded so far.
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += 1 + extra;
    // Code points past 0xFFFF split into a pair: U+1F600 less 0x10000 is 0xF600, which gives
    // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}


// Element 0 is the root, and every id returned below is the element's index in tree_, so a parent
// must be created before its children.
TreeBuilder::TreeBuilder() : tree_(1) { tree_[0].kind = Element::Kind::kRoot; }

// Appends a storage and links it as the last child of parent; neither the parent's kind nor
// duplicate names are checked here.
std::uint32_t TreeBuilder::Storage(std::uint32_t parent, const std::u16string& name) {
  Element e;
  e.kind = Element::Kind::kStorage;
  e.name = name;
  tree_.push_back(e);
  auto id = static_cast<std::uint32_t>(tree_.size() - 1);
  tree_[parent].children.push_back(id);
  return id;
}

// Works like Storage but records the stream's size; the bytes themselves come later from
// FixtureByte, when the tree is written.
std::uint32_t TreeBuilder::Stream(std::uint32_t parent, const std::u16string& name,
                                  std::uint64_t size) {
  Element e;
  e.kind = Element::Kind::kStream;
  e.name = name;
  e.size = size;
  tree_.push_back(e);
  auto id = static_cast<std::uint32_t>(tree_.size() - 1);
  tree_[parent].children.push_back(id);
  return id;
}

// Mixes the name's code units into a 32-bit hash by xor and multiply, then adds a function of the
// offset. offset * 131 on its own repeats every 256 bytes; the (offset >> 9) term adds one per 512
// bytes, so offsets 0 and 512 give bytes that differ by one, and a sector read from the wrong
// place shows up.
std::uint8_t FixtureByte(const std::u16string& name, std::uint64_t offset) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : name) h = (h ^ c) * 16777619u;
  return static_cast<std::uint8_t>((offset * 131 + (offset >> 9) + h) & 0xFF);
}

// Plans the layout for the requested version, creates or truncates the file, and lets
// WriteCompoundFile call the lambda once per stream. A failed ASSERT returns only from this
// function, so callers go on unless they check.
void WriteFixture(const std::string& path, const Tree& tree, std::uint16_t major) {
  Layout layout;
  ASSERT_TRUE(PlanLayout(tree, major, &layout).ok());
  std::unique_ptr<File> file;
  std::u16string name = Wide(path);
  Status s =
      File::Open(name.c_str(), os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS, &file);
  ASSERT_TRUE(s.ok()) << s.message();
  s = WriteCompoundFile(
      tree, layout,
      [](const Element& e, Output& out) {
        for (std::uint64_t done = 0; done < e.size;) {
          std::span<std::uint8_t> space = out.Space();
          // Takes the smaller of the offered space and what remains, so a 1500000-byte stream
          // spreads over several Space/Commit rounds, the last one short, and nothing past e.size
          // is written.
          std::size_t n =
              static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), e.size - done));
          for (std::size_t k = 0; k < n; ++k) space[k] = FixtureByte(e.name, done + k);
          // A failed commit is returned at once, so the writer sees the error.
          if (Status c = out.Commit(n); !c.ok()) return c;
          done += n;
        }
        return Status();
      },
      *file);
  ASSERT_TRUE(s.ok()) << s.message();
}

// Opens read-write and exclusive, as the library does, releases anything that was opened and
// returns only the result code.
HRESULT OpenOnly(const std::string& path) {
  IStorage* storage = nullptr;
  std::u16string name = Wide(path);
  HRESULT hr = StgOpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                              0, &storage);
  if (storage) storage->Release();
  return hr;
}

// Runs open, create and copy in that order and stops at the first result other than S_OK. Whatever
// was obtained is released, target before source, and the first failing code is returned.
HRESULT Compact(const std::string& source, const std::string& target) {
  IStorage* from = nullptr;
  IStorage* to = nullptr;
  std::u16string sourceName = Wide(source);
  std::u16string targetName = Wide(target);
  HRESULT hr = StgOpenStorage(sourceName.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                              nullptr, 0, &from);
  if (hr == S_OK) {
    hr = StgCreateDocfile(targetName.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                          0, &to);
  }
  if (hr == S_OK) hr = from->CopyTo(0, nullptr, nullptr, to);
  if (to) to->Release();
  if (from) from->Release();
  return hr;
}

// Reads the whole file; a path that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes exactly as given.
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

RawFile::RawFile(const std::string& path) : bytes(ReadAll(path)) {
  EXPECT_GE(bytes.size(), kHeaderSize);
  // A file shorter than a header is left with a recorded failure and no sectors or entries
  // located.
  if (bytes.size() < kHeaderSize) return;
  // The header stores the sector size as a power of two: a shift of 9 gives 512.
  sector_size_ = 1u << Get16(&bytes[header::kSectorShift]);
  std::uint32_t fatCount = Get32(&bytes[header::kFatSectorCount]);
  // The header itself lists the first FAT sector ids, up to kHeaderDifatEntries of them.
  for (std::uint32_t i = 0; i < fatCount && i < kHeaderDifatEntries; ++i) {
    fat_sectors_.push_back(Get32(&bytes[header::kDifat + 4 * i]));
  }
  // The last four bytes of each DIFAT sector link to the next one, so a 512-byte DIFAT sector
  // lists 127 FAT sectors.
  std::uint32_t perDifat = sector_size_ / 4 - 1;
  // Follows the DIFAT chain while the link is a regular sector id and fewer FAT sectors are known
  // than the header declares.
  for (std::uint32_t d = Get32(&bytes[header::kFirstDifatSector]);
       d <= kMaxRegSect && fat_sectors_.size() < fatCount;) {
    const std::uint8_t* s = &bytes[SectorOffset(d)];
    for (std::uint32_t k = 0; k < perDifat && fat_sectors_.size() < fatCount; ++k) {
      fat_sectors_.push_back(Get32(s + 4 * k));
    }
    d = Get32(s + 4 * perDifat);
  }
  // Caps the directory chain walk at a million sectors, so a FAT patched into a cycle ends the
  // loop instead of hanging the test.
  std::size_t guard = 0;
  for (std::uint32_t d = Get32(&bytes[header::kFirstDirectorySector]);
       d <= kMaxRegSect && ++guard < 1000000; d = Fat(d)) {
    // Records the byte offset of every entry slot in each directory sector, blank or not; entry
    // ids are positions in this list.
    for (std::uint32_t k = 0; k < sector_size_ / kDirEntrySize; ++k) {
      entries_.push_back(SectorOffset(d) + k * kDirEntrySize);
    }
  }
}

// id / per picks the FAT sector and id % per the slot within it: with 512-byte sectors (128 ids
// each), id 200 is slot 72 of the second FAT sector.
std::uint32_t RawFile::Fat(std::uint32_t id) const {
  std::uint32_t per = sector_size_ / 4;
  return Get32(&bytes[SectorOffset(fat_sectors_[id / per]) + 4 * (id % per)]);
}

// Changes only the bytes in memory; Save writes them out.
void RawFile::SetFat(std::uint32_t id, std::uint32_t value) {
  std::uint32_t per = sector_size_ / 4;
  Put32(&bytes[SectorOffset(fat_sectors_[id / per]) + 4 * (id % per)], value);
}

std::uint32_t RawFile::FindEntry(const std::u16string& name) const {
  for (std::uint32_t sid = 0; sid < entries_.size(); ++sid) {
    const std::uint8_t* e = Entry(sid);
    std::uint16_t length = Get16(e + entry::kNameLength);
    // The stored length is in bytes and includes the terminating null, so "Contents", with 8
    // units, matches only a length of 18.
    if (length != (name.size() + 1) * 2) continue;
    bool match = true;
    for (std::size_t i = 0; i < name.size(); ++i) match &= Get16(e + 2 * i) == name[i];
    if (match) return sid;
  }
  // When the name is absent, records a failure and returns 0, the root, so the test goes on; the
  // message narrows each code unit to one char.
  ADD_FAILURE() << "no entry named " << std::string(name.begin(), name.end());
  return 0;
}

namespace {

std::u16string EntryName(const std::uint8_t* e) {
  std::u16string name;
  // The stored length counts bytes including the null, so a length of 22 ("Root Entry") yields 10
  // code units.
  for (std::uint32_t i = 0; i + 1 < Get16(e + entry::kNameLength) / 2u; ++i) {
    name.push_back(Get16(e + 2 * i));
  }
  return name;
}

// Checks one sibling tree; returns its black height, or -1 after a failure.
int CheckSiblings(const RawFile& raw, std::uint32_t sid, bool parentRed,
                  std::vector<std::uint32_t>& inOrder, std::vector<bool>& seen) {
  // An empty link counts as a black leaf of height 1, so a single black entry returns 2.
  if (sid == kNoStream) return 1;
  // seen is shared by every sibling tree of the file, so a link to any entry already visited, a
  // cycle included, is caught here.
  if (sid >= raw.entry_count() || seen[sid]) {
    ADD_FAILURE() << "bad or repeated link " << sid;
    return -1;
  }
  seen[sid] = true;
  const std::uint8_t* e = raw.Entry(sid);
  bool red = e[entry::kColor] == kRed;
  EXPECT_TRUE(e[entry::kColor] == kRed || e[entry::kColor] == kBlack);
  if (red && parentRed) ADD_FAILURE() << "two reds in a row at entry " << sid;
  // Left subtree, then the entry, then right subtree: inOrder receives entries in the order their
  // names must ascend.
  int left = CheckSiblings(raw, Get32(e + entry::kLeftSibling), red, inOrder, seen);
  inOrder.push_back(sid);
  int right = CheckSiblings(raw, Get32(e + entry::kRightSibling), red, inOrder, seen);
  if (left < 0 || right < 0) return -1;
  if (left != right) {
    ADD_FAILURE() << "black heights " << left << " and " << right << " below entry " << sid;
    return -1;
  }
  // A black entry adds one to the height; a red one adds nothing.
  return left + (red ? 0 : 1);
}

}  // namespace

// Reads the file through RawFile and checks it field by field; the ASSERTs stop the check wherever
// later steps would read out of range.
void ExpectWellFormed(const std::string& path) {
  RawFile raw(path);
  const std::vector<std::uint8_t>& b = raw.bytes;
  // The smallest file is a header sector, one FAT sector and one directory sector, 512 bytes each.
  ASSERT_GE(b.size(), 3u * 512);
  const std::uint16_t major = Get16(&b[header::kMajorVersion]);
  const std::uint32_t ss = raw.sector_size();
  EXPECT_EQ(0, std::memcmp(&b[0], kSignature, 8));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, b[header::kClsid + i]);
  EXPECT_EQ(0x3E, Get16(&b[header::kMinorVersion]));
  ASSERT_TRUE(major == 3 || major == 4);
  EXPECT_EQ(0xFFFE, Get16(&b[header::kByteOrder]));
  EXPECT_EQ(major == 3 ? 512u : 4096u, ss);
  EXPECT_EQ(6, Get16(&b[header::kMiniSectorShift]));
  // The six bytes at 0x22 to 0x27 must be zero.
  for (std::size_t i = 0x22; i < 0x28; ++i) EXPECT_EQ(0, b[i]);
  EXPECT_EQ(0u, Get32(&b[header::kTransactionSignature]));
  EXPECT_EQ(4096u, Get32(&b[header::kMiniStreamCutoff]));
  // For version 4 the header sector is 4096 bytes; everything after the header structure must be
  // zero.
  for (std::size_t i = kHeaderSize; i < ss; ++i) ASSERT_EQ(0, b[i]) << "header padding";

  // After the header sector the file holds only whole sectors.
  ASSERT_EQ(0u, (b.size() - ss) % ss);
  const std::uint64_t sectors = (b.size() - ss) / ss;
  const std::uint32_t per = ss / 4;
  const std::uint32_t fatCount = Get32(&b[header::kFatSectorCount]);
  ASSERT_EQ(fatCount, raw.fat_sector_count());
  // The FAT must have just enough sectors for the file: 130 sectors at 128 ids per FAT sector need
  // (130 + 127) / 128 = 2.
  EXPECT_EQ((sectors + per - 1) / per, fatCount) << "FAT sectors beyond need";
  // Header DIFAT slots past the declared FAT count must be marked free.
  for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
    std::uint32_t v = Get32(&b[header::kDifat + 4 * i]);
    if (i >= fatCount) {
      EXPECT_EQ(kFreeSect, v) << "header DIFAT slot " << i;
    }
  }
  // Every FAT sector must be marked as a FAT sector in the FAT itself.
  for (std::uint32_t i = 0; i < fatCount; ++i) EXPECT_EQ(kFatSect, raw.Fat(raw.FatSector(i)));
  const std::uint32_t difatCount = Get32(&b[header::kDifatSectorCount]);
  // The header holds 109 FAT sector ids and each DIFAT sector holds per - 1 more: with 512-byte
  // sectors, 110 FAT sectors need (1 + 126) / 127 = 1 DIFAT sector.
  EXPECT_EQ(fatCount <= 109 ? 0u : (fatCount - 109 + per - 2) / (per - 1), difatCount);
  std::uint32_t d = Get32(&b[header::kFirstDifatSector]);
  for (std::uint32_t k = 0; k < difatCount; ++k) {
    ASSERT_LT(d, sectors);
    EXPECT_EQ(kDifSect, raw.Fat(d));
    // The next DIFAT sector id sits in the last slot, and after the declared count the chain must
    // end.
    d = Get32(&b[raw.SectorOffset(d) + 4 * (per - 1)]);
  }
  EXPECT_EQ(kEndOfChain, d) << "DIFAT chain end";
  // For version 4, the id of the sector holding kRangeLockOffset, since sector id n starts at byte
  // (n + 1) * 4096; version 3 gets an id that no FAT entry reaches.
  const std::uint64_t lock = major == 4 ? kRangeLockOffset / 4096 - 1 : ~0ull;
  // Every FAT entry for a sector inside the file must be in use, and every entry past the end must
  // be free.
  for (std::uint64_t id = 0; id < std::uint64_t{fatCount} * per; ++id) {
    std::uint32_t v = raw.Fat(static_cast<std::uint32_t>(id));
    if (id >= sectors) {
      EXPECT_EQ(kFreeSect, v) << "FAT entry " << id << " past the end";
    } else {
      EXPECT_NE(kFreeSect, v) << "free sector " << id << " inside the file";
      if (id == lock) {
        EXPECT_EQ(kEndOfChain, v);
      }
    }
  }
  if (major == 3) {
    // Version 3 keeps this count zero.
    EXPECT_EQ(0u, Get32(&b[header::kDirectorySectorCount]));
  }

  // Directory: live entries first, then blank ones.
  const std::uint8_t* root = raw.Entry(0);
  EXPECT_EQ(kTypeRoot, root[entry::kObjectType]);
  EXPECT_EQ(u"Root Entry", EntryName(root));
  std::vector<bool> seen(raw.entry_count(), false);
  // The root is marked as reached before the walk, so a sibling link back to it counts as a
  // repeat.
  seen[0] = true;
  std::vector<std::uint32_t> storages{0};
  std::uint64_t miniSectors = 0;
  std::size_t live = 1;
  // Storages are visited breadth first: the list grows as nested storages are found, which keeps
  // deep nesting out of the call stack.
  for (std::size_t next = 0; next < storages.size(); ++next) {
    std::vector<std::uint32_t> inOrder;
    std::uint32_t top = Get32(raw.Entry(storages[next]) + entry::kChild);
    if (top != kNoStream) {
      EXPECT_EQ(kBlack, raw.Entry(top)[entry::kColor]) << "top of a sibling tree";
    }
    // A negative result means CheckSiblings has already recorded a failure; the ASSERT stops
    // before later checks follow bad links.
    ASSERT_GT(CheckSiblings(raw, top, false, inOrder, seen), 0);
    for (std::size_t i = 0; i < inOrder.size(); ++i) {
      const std::uint8_t* e = raw.Entry(inOrder[i]);
      ++live;
      if (i > 0) {
        // Names must strictly ascend by CompareNames, which also rejects two siblings with equal
        // names.
        EXPECT_LT(CompareNames(EntryName(raw.Entry(inOrder[i - 1])), EntryName(e)), 0)
            << "sibling order at entry " << inOrder[i];
      }
      if (e[entry::kObjectType] == kTypeStorage) {
        storages.push_back(inOrder[i]);
        // Storages carry no data, so their start sector and size must be zero.
        EXPECT_EQ(0u, Get32(e + entry::kStartSector));
        EXPECT_EQ(0u, Get64(e + entry::kStreamSize));
        continue;
      }
      ASSERT_EQ(kTypeStream, e[entry::kObjectType]);
      EXPECT_EQ(kNoStream, Get32(e + entry::kChild));
      // Every stream-entry byte from the CLSID up to the start sector must be zero.
      for (std::size_t k = entry::kClsid; k < entry::kStartSector; ++k) {
        EXPECT_EQ(0, e[k]) << "stream entry " << inOrder[i] << " carries CLSID, state or times";
      }
      std::uint64_t size = Get64(e + entry::kStreamSize);
      if (major == 3) {
        // Version 3 stream sizes must fit in 32 bits.
        EXPECT_EQ(0u, size >> 32);
      }
      // Streams of 1 to 4095 bytes live in the mini stream in 64-byte mini sectors: a 100-byte
      // stream takes (100 + 63) / 64 = 2.
      if (size > 0 && size < 4096) miniSectors += (size + 63) / 64;
    }
  }
  // The root's stream size is the mini stream's length, which must be exactly the mini sectors in
  // use.
  EXPECT_EQ(miniSectors * 64, Get64(root + entry::kStreamSize)) << "mini stream size";
  // The directory needs just enough sectors for the live entries: 5 entries in 512-byte sectors
  // need (640 + 511) / 512 = 2 sectors, 8 entry slots.
  EXPECT_EQ((live * 128 + ss - 1) / ss * (ss / 128), raw.entry_count()) << "directory sectors";
  // Entries never reached must be blank: the bytes from the left sibling link up to the CLSID are
  // all 0xFF, and every other byte is zero.
  for (std::uint32_t sid = 0; sid < raw.entry_count(); ++sid) {
    if (seen[sid]) continue;
    const std::uint8_t* e = raw.Entry(sid);
    for (std::size_t k = 0; k < kDirEntrySize; ++k) {
      bool link = k >= entry::kLeftSibling && k < entry::kClsid;
      ASSERT_EQ(link ? 0xFF : 0x00, e[k]) << "unused entry " << sid << " byte " << k;
    }
  }
}

}  // namespace cfb::testing
