/*
 * Turns a Tree into a compound file in two steps. PlanLayout counts the sectors each region needs
 * and settles the FAT and DIFAT sizes by iteration. WriteCompoundFile then numbers sectors with
 * Allocator, builds the FAT, mini FAT, directory and header in memory, and streams everything to
 * the File through Output. Sector numbers are taken in exactly the order the regions are written
 * (FAT, DIFAT, directory, mini FAT, mini stream, then large streams in tree order), so each number
 * matches its byte position. The caller must pass the Layout planned for the same tree.
 */
#include "platform/cfb/writer.h"

#include <algorithm>
#include <cstring>

#include "platform/cfb/name.h"

namespace cfb {

using namespace format;

namespace {

// Rounds up: CeilDiv(4097, 4096) is 2, CeilDiv(4096, 4096) is 1 and CeilDiv(0, n) is 0.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Empty streams count as neither small nor large, so they take no sectors and keep ENDOFCHAIN as
// their start sector.
bool IsSmall(const Element& e) {
  return e.kind == Element::Kind::kStream && e.size > 0 && e.size < kMiniStreamCutoff;
}
bool IsLarge(const Element& e) {
  return e.kind == Element::Kind::kStream && e.size >= kMiniStreamCutoff;
}

// Sector number of the range-lock sector in a 4096-byte-sector file.
constexpr std::uint64_t kRangeLockSector = kRangeLockOffset / 4096 - 1;

// Hands out sector numbers in file order, stepping over the range-lock sector.
class Allocator {
 public:
  // Without a range lock, the lock position is the largest 64-bit value, which next_ never
  // reaches, so no sector is ever skipped.
  explicit Allocator(bool rangeLock) : lock_(rangeLock ? kRangeLockSector : ~std::uint64_t{0}) {}
  // First sector of a run of `count`; ENDOFCHAIN for none.
  std::uint32_t Take(std::uint64_t count) {
    // An empty run does not advance next_, so a region with no sectors gets ENDOFCHAIN as its
    // start.
    if (count == 0) return kEndOfChain;
    if (next_ == lock_) ++next_;
    std::uint64_t first = next_;
    next_ += count;
    // A run that straddles the lock sector becomes one sector longer in file order. Example with
    // lock L: next_ = L-2 and count 4 give first = L-2 and sectors L-2, L-1, L+1, L+2, leaving
    // next_ at L+3.
    if (first < lock_ && next_ > lock_) ++next_;
    return static_cast<std::uint32_t>(first);
  }
  // Gives the successor inside a run from Take, using the same skip: the successor of L-1 is L+1.
  // The chain lambda and the DIFAT links rely on this to agree with Take's numbering.
  std::uint32_t After(std::uint32_t id) const {
    return static_cast<std::uint32_t>(id + 1 == lock_ ? id + 2 : id + 1);
  }

 private:
  // lock_ is the sector number to step over; next_ is the first sector not yet handed out.
  std::uint64_t lock_;
  std::uint64_t next_ = 0;
};

// Nodes on the deepest level of a sibling tree are red when that level is
// incomplete, every other node black: a valid red-black tree, since then
// every path from the top to a leaf passes the same number of black nodes
// and no red node has a red child.
std::uint32_t BuildSiblingTree(const std::vector<std::uint32_t>& sorted, std::size_t lo,
                               std::size_t hi, unsigned depth, unsigned completeLevels,
                               std::vector<std::uint8_t>& directory) {
  // An empty range is a missing subtree, linked as NOSTREAM. Otherwise the middle entry becomes
  // the top of this subtree, so the two halves differ in size by at most one.
  if (lo >= hi) return kNoStream;
  std::size_t mid = lo + (hi - lo) / 2;
  std::uint32_t sid = sorted[mid];
  // Sibling links and color live in the child's own entry, found by its element number.
  std::uint8_t* e = &directory[std::size_t{sid} * kDirEntrySize];
  Put32(e + entry::kLeftSibling,
        BuildSiblingTree(sorted, lo, mid, depth + 1, completeLevels, directory));
  Put32(e + entry::kRightSibling,
        BuildSiblingTree(sorted, mid + 1, hi, depth + 1, completeLevels, directory));
  // Example with four sorted children a, b, c, d: CompleteLevels gives 2, c is the top at depth 0,
  // b and d sit at depth 1, and a, at depth 2, is red. Every path then passes two black nodes.
  e[entry::kColor] = depth >= completeLevels ? kRed : kBlack;
  return sid;
}

// Returns the number of full levels in a balanced tree of n nodes, which is the largest L with 2^L
// - 1 <= n: n = 4 gives 2, n = 7 gives 3 and n = 0 gives 0.
unsigned CompleteLevels(std::size_t n) {
  unsigned levels = 0;
  while ((std::uint64_t{1} << (levels + 1)) <= n + 1) ++levels;
  return levels;
}

// The length field counts bytes including the terminating null, so a 5-character name stores 12.
// The terminator is already zero because the directory buffer starts zero-filled.
void PutName(std::uint8_t* e, const std::u16string& name) {
  for (std::size_t i = 0; i < name.size(); ++i) Put16(e + entry::kName + 2 * i, name[i]);
  Put16(e + entry::kNameLength, static_cast<std::uint16_t>((name.size() + 1) * 2));
}

}  // namespace

Status PlanLayout(const Tree& tree, std::uint16_t major, Layout* layout) {
  Layout l;
  l.major = major;
  // Version 3 uses 512-byte sectors; any other major version uses 4096-byte sectors.
  l.sector_size = major == kMajorVersion3 ? 512 : 4096;
  const std::uint64_t ss = l.sector_size;
  for (const Element& e : tree) {
    if (IsSmall(e)) l.mini_sectors += CeilDiv(e.size, kMiniSectorSize);
    if (IsLarge(e)) l.stream_sectors += CeilDiv(e.size, ss);
  }
  l.directory_sectors = CeilDiv(tree.size() * std::uint64_t{kDirEntrySize}, ss);
  // The mini FAT holds one 4-byte entry per mini sector, while the mini stream itself occupies
  // whole regular sectors.
  l.mini_fat_sectors = CeilDiv(l.mini_sectors * 4, ss);
  l.mini_stream_sectors = CeilDiv(l.mini_sectors * kMiniSectorSize, ss);
  const std::uint64_t data =
      l.stream_sectors + l.mini_stream_sectors + l.mini_fat_sectors + l.directory_sectors;
  // The FAT covers itself and the DIFAT: grow both until they stop growing.
  const std::uint64_t perFat = ss / 4;
  // Each DIFAT sector gives up its last entry to the link to the next DIFAT sector, so it lists
  // one FAT sector fewer than a FAT sector has entries.
  const std::uint64_t perDifat = perFat - 1;
  // Adding FAT or DIFAT sectors can call for more FAT sectors, so the sizes are recomputed from
  // the previous guess until a pass changes neither. Example with 512-byte sectors (128 entries
  // per FAT sector) and 200 data sectors: the first pass gives 2 FAT sectors, and the second
  // counts 202 sectors and still needs 2, so the loop stops with total_sectors 202.
  for (;;) {
    std::uint64_t total = data + l.fat_sectors + l.difat_sectors;
    // In version 4, once the file reaches the range-lock sector's number, that sector lies inside
    // the file and must be counted and given a FAT entry.
    bool lock = major == kMajorVersion4 && total > kRangeLockSector;
    total += lock;
    std::uint64_t fat = CeilDiv(total, perFat);
    std::uint64_t difat =
        fat <= kHeaderDifatEntries ? 0 : CeilDiv(fat - kHeaderDifatEntries, perDifat);
    if (fat == l.fat_sectors && difat == l.difat_sectors) {
      l.range_lock = lock;
      l.total_sectors = total;
      break;
    }
    l.fat_sectors = fat;
    l.difat_sectors = difat;
  }
  if (l.total_sectors > kMaxRegSect) {
    return Status(STG_E_MEDIUMFULL, "tree needs " + std::to_string(l.total_sectors) + " sectors");
  }
  // The header takes one sector-sized slot before sector 0, hence the + 1. For example, 202
  // sectors of 512 bytes make a 103,936-byte file.
  l.file_size = (l.total_sectors + 1) * ss;
  *layout = l;
  return Status();
}

Status PlanLayout(const Tree& tree, Layout* layout) {
  // Version 4 is planned only when the version 3 file would exceed kMaxVersion3FileSize; an error
  // from the version 3 plan is returned as it is.
  if (Status s = PlanLayout(tree, kMajorVersion3, layout); !s.ok()) return s;
  if (layout->file_size <= kMaxVersion3FileSize) return Status();
  return PlanLayout(tree, kMajorVersion4, layout);
}

Status WriteCompoundFile(const Tree& tree, const Layout& layout, const StreamCopier& copy,
                         File& file) {
  const std::uint32_t ss = layout.sector_size;
  const std::uint64_t perFat = ss / 4;
  const std::uint64_t perDifat = perFat - 1;

  // Sector numbers in the order the regions are written.
  Allocator alloc(layout.range_lock);
  // These Take calls must follow the write order below. Large streams take their sectors later, in
  // the tree loop, in the same order they are copied.
  const std::uint32_t fatStart = alloc.Take(layout.fat_sectors);
  const std::uint32_t difatStart = alloc.Take(layout.difat_sectors);
  const std::uint32_t directoryStart = alloc.Take(layout.directory_sectors);
  const std::uint32_t miniFatStart = alloc.Take(layout.mini_fat_sectors);
  const std::uint32_t miniStreamStart = alloc.Take(layout.mini_stream_sectors);

  // Entries beyond the sectors in use stay FREESECT, since fat_sectors was rounded up to whole
  // sectors.
  std::vector<std::uint32_t> fat(layout.fat_sectors * perFat, kFreeSect);
  // Links count sectors from first along Allocator::After. A mark other than FREESECT (FATSECT,
  // DIFSECT) is written into every entry. FREESECT instead means an ordinary chain that ends in
  // ENDOFCHAIN.
  auto chain = [&](std::uint32_t first, std::uint64_t count, std::uint32_t mark) {
    std::uint32_t id = first;
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint32_t next = alloc.After(id);
      fat[id] = mark != kFreeSect ? mark : (k + 1 < count ? next : kEndOfChain);
      id = next;
    }
  };
  std::vector<std::uint32_t> fatIds;
  // Collects the FAT sector numbers in order; they are listed later in the header DIFAT and in the
  // DIFAT sectors.
  for (std::uint32_t id = fatStart, k = 0; k < layout.fat_sectors; ++k, id = alloc.After(id)) {
    fatIds.push_back(id);
  }
  chain(fatStart, layout.fat_sectors, kFatSect);
  chain(difatStart, layout.difat_sectors, kDifSect);
  chain(directoryStart, layout.directory_sectors, kFreeSect);
  chain(miniFatStart, layout.mini_fat_sectors, kFreeSect);
  chain(miniStreamStart, layout.mini_stream_sectors, kFreeSect);
  // The range-lock sector belongs to no region, but it is marked ENDOFCHAIN so that it is not left
  // free.
  if (layout.range_lock) fat[kRangeLockSector] = kEndOfChain;

  // Streams: small ones packed in the mini stream, large ones after it, both
  // in tree order.
  std::vector<std::uint32_t> start(tree.size(), kEndOfChain);
  // Mini sector numbers are 64-byte offsets into the mini stream, assigned in tree order without
  // gaps. This order must match the loop below that copies the small streams.
  std::vector<std::uint32_t> miniFat(layout.mini_fat_sectors * perFat, kFreeSect);
  std::uint32_t nextMini = 0;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const Element& e = tree[i];
    if (IsSmall(e)) {
      std::uint64_t count = CeilDiv(e.size, kMiniSectorSize);
      start[i] = nextMini;
      for (std::uint64_t k = 0; k < count; ++k, ++nextMini) {
        miniFat[nextMini] = k + 1 < count ? nextMini + 1 : kEndOfChain;
      }
    } else if (IsLarge(e)) {
      std::uint64_t count = CeilDiv(e.size, ss);
      start[i] = alloc.Take(count);
      chain(start[i], count, kFreeSect);
    }
  }

  // Directory: element i is entry i; entries past the tree stay unused
  // (MS-CFB 2.6.3: zeros, links NOSTREAM).
  std::vector<std::uint8_t> directory(layout.directory_sectors * ss, 0);
  // Every entry, unused ones included, starts with all three links set to NOSTREAM. The child link
  // and BuildSiblingTree overwrite them for entries in use.
  for (std::size_t off = 0; off < directory.size(); off += kDirEntrySize) {
    Put32(&directory[off + entry::kLeftSibling], kNoStream);
    Put32(&directory[off + entry::kRightSibling], kNoStream);
    Put32(&directory[off + entry::kChild], kNoStream);
  }
  // Black unless the sibling tree built for its parent makes it red.
  for (std::size_t i = 0; i < tree.size(); ++i)
    directory[i * kDirEntrySize + entry::kColor] = kBlack;
  // This loop writes only an entry's own fields and its child link. Sibling links and color come
  // from the parent's BuildSiblingTree call, which may run before or after, so the black default
  // had to be set first.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const Element& el = tree[i];
    std::uint8_t* e = &directory[i * kDirEntrySize];
    if (el.kind == Element::Kind::kStream) {
      PutName(e, el.name);
      e[entry::kObjectType] = kTypeStream;
      Put32(e + entry::kStartSector, start[i]);
      Put64(e + entry::kStreamSize, el.size);
      continue;
    }
    if (el.kind == Element::Kind::kRoot) {
      PutName(e, kRootName);
      e[entry::kObjectType] = kTypeRoot;
      // The root's start and size describe the mini stream. With no small streams both are empty,
      // giving ENDOFCHAIN and 0.
      Put32(e + entry::kStartSector, miniStreamStart);
      Put64(e + entry::kStreamSize, layout.mini_sectors * kMiniSectorSize);
    } else {
      PutName(e, el.name);
      e[entry::kObjectType] = kTypeStorage;
    }
    std::memcpy(e + entry::kClsid, el.clsid.data(), el.clsid.size());
    Put32(e + entry::kStateBits, el.state_bits);
    Put64(e + entry::kCreationTime, el.created);
    Put64(e + entry::kModifiedTime, el.modified);
    // Children are sorted with CompareNames so that the sibling tree is a search tree in that
    // order.
    std::vector<std::uint32_t> sorted = el.children;
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
      return CompareNames(tree[a].name, tree[b].name) < 0;
    });
    Put32(e + entry::kChild,
          BuildSiblingTree(sorted, 0, sorted.size(), 0, CompleteLevels(sorted.size()), directory));
  }

  // Header (MS-CFB 2.2).
  std::vector<std::uint8_t> header(ss, 0);
  std::uint8_t* h = header.data();
  std::memcpy(h + header::kSignature, kSignature, sizeof kSignature);
  Put16(h + header::kMinorVersion, kMinorVersion);
  Put16(h + header::kMajorVersion, layout.major);
  Put16(h + header::kByteOrder, kByteOrderMark);
  Put16(h + header::kSectorShift, layout.major == kMajorVersion3 ? kSectorShift3 : kSectorShift4);
  Put16(h + header::kMiniSectorShift, kMiniSectorShift);
  // Version 3 files must store 0 here.
  Put32(h + header::kDirectorySectorCount,
        layout.major == kMajorVersion3 ? 0 : static_cast<std::uint32_t>(layout.directory_sectors));
  Put32(h + header::kFatSectorCount, static_cast<std::uint32_t>(layout.fat_sectors));
  Put32(h + header::kFirstDirectorySector, directoryStart);
  Put32(h + header::kMiniStreamCutoff, kMiniStreamCutoff);
  Put32(h + header::kFirstMiniFatSector, miniFatStart);
  Put32(h + header::kMiniFatSectorCount, static_cast<std::uint32_t>(layout.mini_fat_sectors));
  // With no DIFAT sectors, difatStart is ENDOFCHAIN from Take(0); the same holds for an empty mini
  // FAT.
  Put32(h + header::kFirstDifatSector, difatStart);
  Put32(h + header::kDifatSectorCount, static_cast<std::uint32_t>(layout.difat_sectors));
  for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
    // Header DIFAT slots beyond the last FAT sector are FREESECT.
    Put32(h + header::kDifat + 4 * i, i < fatIds.size() ? fatIds[i] : kFreeSect);
  }

  if (Status s = file.Rewind(); !s.ok()) return s;
  // The third argument is the byte offset of the range-lock sector, since sector n starts at byte
  // (n + 1) * ss behind the header. 0 is passed when there is no range-lock sector.
  Output out(file, ss, layout.range_lock ? (kRangeLockSector + 1) * ss : 0);
  std::vector<std::uint8_t> sector(ss);
  // Writes a table one sector of perFat entries at a time. Each table was sized to a whole number
  // of sectors, so table[i + k] stays in range.
  auto putTable = [&](const std::vector<std::uint32_t>& table) {
    for (std::size_t i = 0; i < table.size(); i += perFat) {
      for (std::size_t k = 0; k < perFat; ++k) Put32(&sector[4 * k], table[i + k]);
      if (Status s = out.Write(sector.data(), ss); !s.ok()) return s;
    }
    return Status();
  };
  if (Status s = out.Write(header.data(), ss); !s.ok()) return s;
  if (Status s = putTable(fat); !s.ok()) return s;
  std::uint32_t difatId = difatStart;
  // Each DIFAT sector lists the next perDifat FAT sector numbers after those in the header, with
  // FREESECT past the last one. It ends with the number of the next DIFAT sector, or ENDOFCHAIN.
  for (std::uint64_t d = 0; d < layout.difat_sectors; ++d) {
    for (std::uint64_t k = 0; k < perDifat; ++k) {
      std::uint64_t index = kHeaderDifatEntries + d * perDifat + k;
      Put32(&sector[4 * k], index < fatIds.size() ? fatIds[index] : kFreeSect);
    }
    std::uint32_t next = alloc.After(difatId);
    Put32(&sector[4 * perDifat], d + 1 < layout.difat_sectors ? next : kEndOfChain);
    if (Status s = out.Write(sector.data(), ss); !s.ok()) return s;
    difatId = next;
  }
  if (Status s = out.Write(directory.data(), directory.size()); !s.ok()) return s;
  if (Status s = putTable(miniFat); !s.ok()) return s;

  // Measures the bytes copy added, excluding out.filler(), and rejects any count other than
  // e.size, because the planned chains assume exactly that size. It then pads the stream to its
  // allocation unit.
  auto copyStream = [&](const Element& e, std::uint32_t unit) {
    std::uint64_t before = out.position() - out.filler();
    if (Status s = copy(e, out); !s.ok()) return s;
    if (out.position() - out.filler() - before != e.size) {
      return Status(STG_E_READFAULT, "stream copy wrote a different size");
    }
    return out.PadTo(unit);
  };
  for (const Element& e : tree) {
    if (!IsSmall(e)) continue;
    if (Status s = copyStream(e, kMiniSectorSize); !s.ok()) return s;
  }
  // Pads the last mini sector to a full sector, so the mini stream ends where the large streams'
  // sectors begin.
  if (Status s = out.PadTo(ss); !s.ok()) return s;
  for (const Element& e : tree) {
    if (!IsLarge(e)) continue;
    if (Status s = copyStream(e, ss); !s.ok()) return s;
  }
  if (Status s = out.Finish(); !s.ok()) return s;
  // Comparing with the planned size catches any disagreement between the plan and the bytes
  // actually written.
  if (out.position() != layout.file_size) {
    return Status(STG_E_WRITEFAULT, "wrote " + std::to_string(out.position()) + " bytes, planned " +
                                        std::to_string(layout.file_size));
  }
  // Cuts off anything the file held beyond this point.
  return file.TruncateHere();
}

}  // namespace cfb
