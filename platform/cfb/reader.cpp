#include "platform/cfb/reader.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "platform/cfb/name.h"

namespace cfb {

using namespace format;

namespace {

std::string Narrow(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

// Does the checking of Reader::Open. Everything a file claims -- counts,
// sector numbers, sizes, links -- is tried against what the file can hold
// before it is used, and every sector a live structure uses is claimed once.
class Reader::Loader {
 public:
  explicit Loader(Reader& reader) : r_(reader), file_(*reader.file_) {}

  Status Run() {
    if (Status s = ReadHeader(); !s.ok()) return s;
    if (Status s = LoadFat(); !s.ok()) return s;
    if (Status s = LoadDirectory(); !s.ok()) return s;
    if (Status s = BuildTree(); !s.ok()) return s;
    return CheckStreams();
  }

 private:
  // --- header (MS-CFB 2.2) -------------------------------------------------

  Status ReadHeader() {
    if (file_.size() < kHeaderSize) {
      return Status(STG_E_FILEALREADYEXISTS,
                    "file of " + std::to_string(file_.size()) + " bytes is too short for a header");
    }
    if (Status s = file_.ReadAt(0, header_, kHeaderSize); !s.ok()) return s;
    if (std::memcmp(header_ + header::kSignature, kSignature, sizeof kSignature) != 0) {
      return Status(STG_E_FILEALREADYEXISTS, "no compound file signature");
    }
    // Tolerated, as real files carry them: any minor version (0x3B in most
    // Word 6 to 97 documents, 0x21 in old property-set files), a non-zero
    // transaction signature (workbooks saved in transacted mode), a non-zero
    // header CLSID and directory sector count (fuzzed and hand-made files).
    // The mini-stream cutoff is taken as the header gives it: it decides
    // where the source keeps a stream (MS-CFB 2.6.3).
    if (Get16(header_ + header::kByteOrder) != kByteOrderMark) {
      return InvalidHeader("byte order mark 0x%04X", Get16(header_ + header::kByteOrder));
    }
    major_ = Get16(header_ + header::kMajorVersion);
    if (major_ != kMajorVersion3 && major_ != kMajorVersion4) {
      return InvalidHeader("major version %u", major_);
    }
    // A version 3 header with 4096-byte sectors occurs in files of some
    // imaging software; the sector shift, not the version, decides the
    // sector size.
    std::uint16_t shift = Get16(header_ + header::kSectorShift);
    if (shift != kSectorShift3 && shift != kSectorShift4) {
      return InvalidHeader("sector shift %u", shift);
    }
    if (Get16(header_ + header::kMiniSectorShift) != kMiniSectorShift) {
      return InvalidHeader("mini sector shift %u", Get16(header_ + header::kMiniSectorShift));
    }
    r_.sector_shift_ = shift;
    sector_size_ = 1u << shift;
    // A last sector cut short (writers that do not pad the last stream, seen
    // in .wps and downloaded .doc files) still counts: its bytes are read as
    // far as they go, and whatever a live structure needs beyond the end is
    // refused where it is needed. Bytes after the last sector (appended by
    // transfer tools) are ignored.
    std::uint64_t body = file_.size() > sector_size_ ? file_.size() - sector_size_ : 0;
    sector_count_ = std::min<std::uint64_t>(CeilDiv(body, sector_size_), kMaxRegSect + 1ull);
    owner_.assign(sector_count_, false);
    mini_cutoff_ = Get32(header_ + header::kMiniStreamCutoff);
    return Status();
  }

  std::uint32_t EntriesPerSector() const { return sector_size_ / 4; }

  // Reads one sector; the part beyond the end of a cut-short file reads as
  // `fill` bytes.
  Status ReadSector(std::uint32_t id, std::uint8_t* buffer, std::uint8_t fill) {
    std::uint64_t offset = (static_cast<std::uint64_t>(id) + 1) * sector_size_;
    std::uint64_t present = std::min<std::uint64_t>(sector_size_, file_.size() - offset);
    std::memset(buffer + present, fill, sector_size_ - present);
    return file_.ReadAt(offset, buffer, static_cast<std::size_t>(present));
  }

  // Claims sector `id` for `what`: it must lie in the file and belong to no
  // other structure (MS-CFB 2.1: no sector in two chains, no cycles).
  Status Claim(std::uint32_t id, const char* what) {
    if (id >= sector_count_) {
      return Corrupt("%s: sector %u lies outside the file (%llu sectors)", what, id,
                     static_cast<unsigned long long>(sector_count_));
    }
    if (owner_[id]) return Corrupt("%s: sector %u is used twice", what, id);
    owner_[id] = true;
    return Status();
  }

  // Follows a chain of unknown length to its end, claiming each sector. Any
  // special value ends it; a short directory or mini FAT shows up later as
  // links or sectors out of range.
  Status WalkChain(std::uint32_t start, const char* what, std::vector<std::uint32_t>* chain) {
    for (std::uint32_t id = start; id <= kMaxRegSect;) {
      if (id >= r_.fat_.size()) {
        return Corrupt("%s: sector %u is not covered by the FAT (%zu entries)", what, id,
                       r_.fat_.size());
      }
      if (Status s = Claim(id, what); !s.ok()) return s;
      chain->push_back(id);
      id = r_.fat_[id];
    }
    return Status();
  }

  // --- DIFAT and FAT (MS-CFB 2.3, 2.5) -------------------------------------

  // DIFAT entry `index`, from the header or the DIFAT sector chain; false
  // once the DIFAT has no more entries.
  bool DifatEntry(std::uint32_t index, std::uint32_t* value, Status* status) {
    if (index < kHeaderDifatEntries) {
      *value = Get32(header_ + header::kDifat + 4 * index);
      return true;
    }
    std::uint32_t perSector = EntriesPerSector() - 1;
    std::uint32_t block = (index - kHeaderDifatEntries) / perSector;
    while (difat_.size() / perSector <= block) {
      std::uint32_t next = difat_sector_count_ == 0 ? Get32(header_ + header::kFirstDifatSector)
                                                    : next_difat_sector_;
      if (next > kMaxRegSect) return false;
      if (Status s = Claim(next, "DIFAT"); !s.ok()) {
        *status = s;
        return false;
      }
      std::vector<std::uint8_t> sector(sector_size_);
      if (Status s = ReadSector(next, sector.data(), 0xFF); !s.ok()) {
        *status = s;
        return false;
      }
      for (std::uint32_t i = 0; i < perSector; ++i) difat_.push_back(Get32(&sector[4 * i]));
      next_difat_sector_ = Get32(&sector[4 * perSector]);
      ++difat_sector_count_;
    }
    *value = difat_[index - kHeaderDifatEntries];
    return true;
  }

  Status LoadFat() {
    std::uint32_t declared = Get32(header_ + header::kFatSectorCount);
    // FAT sectors the file needs to describe all of its sectors. A header
    // count larger than the DIFAT holds (FREESECT slots), or naming sectors
    // past the end that the file does not need (seen in project files), is
    // a count that disagrees with the chains, and the rest is passed over.
    std::uint64_t needed = CeilDiv(sector_count_, EntriesPerSector());
    std::vector<std::uint32_t> fatSectors;
    for (std::uint32_t i = 0; i < declared && i < sector_count_; ++i) {
      std::uint32_t id = 0;
      Status status;
      if (!DifatEntry(i, &id, &status)) {
        if (!status.ok()) return status;
        break;
      }
      if (id > kMaxRegSect) break;
      if (id >= sector_count_) {
        if (i < needed) {
          return Corrupt("FAT sector %u at sector %u lies outside the file (%llu sectors)", i, id,
                         static_cast<unsigned long long>(sector_count_));
        }
        break;
      }
      // Some older writers mark FAT sectors ENDOFCHAIN instead of FATSECT in
      // the FAT itself; the marks are not checked, only that nothing else
      // uses the sector.
      if (Status s = Claim(id, "FAT"); !s.ok()) return s;
      fatSectors.push_back(id);
    }
    if (fatSectors.empty()) return Corrupt("no FAT sector (header says %u)", declared);
    // Entries for sectors past the end of the file are of no use; keep the
    // table no larger than the file.
    std::uint64_t entries = std::min<std::uint64_t>(
        fatSectors.size() * std::uint64_t{EntriesPerSector()}, sector_count_);
    r_.fat_.resize(entries);
    std::vector<std::uint8_t> sector(sector_size_);
    for (std::size_t i = 0; i < fatSectors.size(); ++i) {
      if (Status s = ReadSector(fatSectors[i], sector.data(), 0xFF); !s.ok()) return s;
      std::uint64_t base = i * std::uint64_t{EntriesPerSector()};
      for (std::uint32_t k = 0; k < EntriesPerSector() && base + k < entries; ++k) {
        r_.fat_[base + k] = Get32(&sector[4 * k]);
      }
    }
    return Status();
  }

  // --- directory (MS-CFB 2.6) ----------------------------------------------

  Status LoadDirectory() {
    std::vector<std::uint32_t> chain;
    if (Status s = WalkChain(Get32(header_ + header::kFirstDirectorySector), "directory", &chain);
        !s.ok()) {
      return s;
    }
    if (chain.empty()) return Corrupt("no directory sector");
    directory_.resize(chain.size() * std::size_t{sector_size_});
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (Status s = ReadSector(chain[i], &directory_[i * sector_size_], 0); !s.ok()) return s;
    }
    entry_count_ = directory_.size() / kDirEntrySize;
    // In a file cut short inside its directory, the entries past the end
    // exist only as padding; reaching one is damage.
    for (std::size_t i = 0; i < chain.size(); ++i) {
      std::uint64_t end = (std::uint64_t{chain[i]} + 2) * sector_size_;
      if (end <= file_.size()) continue;
      std::uint64_t present = file_.size() - (std::uint64_t{chain[i]} + 1) * sector_size_;
      std::uint32_t perSector = sector_size_ / kDirEntrySize;
      for (std::uint32_t k = 0; k < perSector; ++k) {
        if ((k + 1) * std::uint64_t{kDirEntrySize} > present)
          cut_entries_.insert(i * perSector + k);
      }
    }
    return Status();
  }

  const std::uint8_t* Entry(std::uint32_t sid) const { return &directory_[sid * kDirEntrySize]; }

  std::uint64_t StreamSize(const std::uint8_t* e) const {
    // Old writers left garbage in the high half of a version 3 size (seen in
    // documents and presentations of the late 1990s); MS-CFB 2.6.3 says to
    // ignore it.
    return major_ == kMajorVersion3 ? Get32(e + entry::kStreamSize) : Get64(e + entry::kStreamSize);
  }

  Status ReadName(std::uint32_t sid, std::u16string* name) {
    const std::uint8_t* e = Entry(sid);
    std::uint16_t bytes = Get16(e + entry::kNameLength);
    if (bytes < 4 || bytes > kMaxNameBytes || bytes % 2 != 0) {
      return Corrupt("entry %u: name length %u", sid, bytes);
    }
    // The name is the code units before the terminator the length counts
    // (MS-CFB 2.6.1). A NUL before it, or none at it, leaves two readings
    // of the name, and a copy under the wrong one would lose the element.
    name->clear();
    for (std::uint32_t i = 0; i + 1 < bytes / 2u; ++i) {
      char16_t c = Get16(e + entry::kName + 2 * i);
      if (c == 0) return Corrupt("entry %u: NUL inside a name of %u bytes", sid, bytes);
      name->push_back(c);
    }
    if (Get16(e + entry::kName + bytes - 2) != 0) {
      return Corrupt("entry %u: name of %u bytes not terminated", sid, bytes);
    }
    return Status();
  }

  void CopyStorageFields(const std::uint8_t* e, Element* element) {
    std::memcpy(element->clsid.data(), e + entry::kClsid, 16);
    element->state_bits = Get32(e + entry::kStateBits);
    element->created = Get64(e + entry::kCreationTime);
    element->modified = Get64(e + entry::kModifiedTime);
  }

  // Walks the storages breadth first and each sibling tree depth first, both
  // without recursion, so neither deep nesting nor long degenerate sibling
  // chains can exhaust the stack. Entries not reached -- stale ones that
  // writers leave behind after deletes -- are ignored; an entry reached
  // twice is a loop or a shared subtree.
  Status BuildTree() {
    const std::uint8_t* root = Entry(0);
    if (cut_entries_.count(0)) return Corrupt("the root entry lies past the end of the file");
    if (root[entry::kObjectType] != kTypeRoot) {
      return Corrupt("entry 0 has object type %u, not the root", root[entry::kObjectType]);
    }
    Tree& tree = r_.tree_;
    tree.emplace_back();
    tree[0].kind = Element::Kind::kRoot;
    CopyStorageFields(root, &tree[0]);
    root_start_ = Get32(root + entry::kStartSector);
    root_size_ = StreamSize(root);

    std::vector<bool> reached(entry_count_, false);
    reached[0] = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> storages{{0, Get32(root + entry::kChild)}};
    std::vector<std::uint32_t> pending;
    for (std::size_t next = 0; next < storages.size(); ++next) {
      auto [parent, child] = storages[next];
      pending.assign(1, child);
      std::vector<std::uint32_t> children;
      while (!pending.empty()) {
        std::uint32_t sid = pending.back();
        pending.pop_back();
        if (sid == kNoStream) continue;
        if (sid >= entry_count_) {
          return Corrupt("link to entry %u beyond the %zu entries", sid, entry_count_);
        }
        if (reached[sid]) return Corrupt("entry %u is reached twice", sid);
        if (cut_entries_.count(sid)) return Corrupt("entry %u lies past the end of the file", sid);
        reached[sid] = true;
        const std::uint8_t* e = Entry(sid);
        std::uint8_t type = e[entry::kObjectType];
        if (type != kTypeStorage && type != kTypeStream) {
          return Corrupt("entry %u in the tree has object type %u", sid, type);
        }
        Element element;
        if (Status s = ReadName(sid, &element.name); !s.ok()) return s;
        if (type == kTypeStorage) {
          // A storage's start sector and size mean nothing; some writers
          // leave values there (seen in Word documents). Ignored.
          element.kind = Element::Kind::kStorage;
          CopyStorageFields(e, &element);
          storages.emplace_back(static_cast<std::uint32_t>(tree.size()), Get32(e + entry::kChild));
        } else {
          // A stream's CLSID, state bits, times and child link mean nothing
          // either; some writers set them (seen in mail messages). Not
          // carried over.
          element.kind = Element::Kind::kStream;
          element.size = StreamSize(e);
          element.source_start = Get32(e + entry::kStartSector);
          element.in_mini_stream = element.size < mini_cutoff_;
        }
        children.push_back(static_cast<std::uint32_t>(tree.size()));
        tree.push_back(std::move(element));
        pending.push_back(Get32(e + entry::kLeftSibling));
        pending.push_back(Get32(e + entry::kRightSibling));
      }
      // Sibling trees are re-sorted here, so unbalanced trees and two reds in
      // a row (from writers that never rebalance, common in generated files)
      // or a wrong order do not matter; equal names do.
      std::sort(children.begin(), children.end(), [&](std::uint32_t a, std::uint32_t b) {
        return CompareNames(tree[a].name, tree[b].name) < 0;
      });
      for (std::size_t i = 1; i < children.size(); ++i) {
        if (CompareNames(tree[children[i - 1]].name, tree[children[i]].name) == 0) {
          return Corrupt("two elements named \"%s\" in one storage",
                         Narrow(tree[children[i]].name).c_str());
        }
      }
      tree[parent].children = std::move(children);
    }
    return Status();
  }

  // --- stream chains (MS-CFB 2.4, 2.7) --------------------------------------

  Status CheckStreams() {
    bool anyMini = false;
    for (Element& element : r_.tree_) {
      if (element.kind != Element::Kind::kStream || element.size == 0) continue;
      // A stream of size 0 may still name a start sector; it owns nothing.
      if (element.in_mini_stream) {
        anyMini = true;
        continue;
      }
      if (Status s = CheckRegularStream(element); !s.ok()) return s;
    }
    if (!anyMini) return Status();
    if (Status s = LoadMiniStream(); !s.ok()) return s;
    std::vector<bool> miniOwner(r_.mini_fat_.size(), false);
    for (Element& element : r_.tree_) {
      if (element.kind != Element::Kind::kStream || element.size == 0 || !element.in_mini_stream) {
        continue;
      }
      if (Status s = CheckMiniStream(element, miniOwner); !s.ok()) return s;
    }
    return Status();
  }

  // The chain must hold the whole size (MS-CFB 2.7); sectors after the ones
  // the size needs are not read and not checked.
  Status CheckRegularStream(const Element& element) {
    std::uint64_t remaining = element.size;
    std::uint64_t needed = CeilDiv(remaining, sector_size_);
    std::uint32_t id = element.source_start;
    std::string what = "stream \"" + Narrow(element.name) + "\"";
    for (std::uint64_t n = 0; n < needed; ++n) {
      if (id > kMaxRegSect || id >= r_.fat_.size()) {
        return Corrupt("%s of %llu bytes: chain breaks off after %llu of %llu sectors (at 0x%X)",
                       what.c_str(), static_cast<unsigned long long>(element.size),
                       static_cast<unsigned long long>(n), static_cast<unsigned long long>(needed),
                       id);
      }
      if (Status s = Claim(id, what.c_str()); !s.ok()) return s;
      std::uint64_t take = std::min<std::uint64_t>(remaining, sector_size_);
      std::uint64_t end = (static_cast<std::uint64_t>(id) + 1) * sector_size_ + take;
      if (end > file_.size()) {
        return Corrupt("%s: sector %u ends past the end of the file", what.c_str(), id);
      }
      remaining -= take;
      id = r_.fat_[id];
    }
    return Status();
  }

  // The mini FAT and the mini stream (the root's chain), loaded only when a
  // live stream lives there: counts in the header may disagree with them, and
  // files without small streams may leave them stale.
  Status LoadMiniStream() {
    std::vector<std::uint32_t> chain;
    if (Status s = WalkChain(Get32(header_ + header::kFirstMiniFatSector), "mini FAT", &chain);
        !s.ok()) {
      return s;
    }
    std::uint64_t miniSectors = CeilDiv(root_size_, kMiniSectorSize);
    std::uint64_t entries =
        std::min<std::uint64_t>(chain.size() * std::uint64_t{EntriesPerSector()}, miniSectors);
    r_.mini_fat_.resize(entries);
    std::vector<std::uint8_t> sector(sector_size_);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (Status s = ReadSector(chain[i], sector.data(), 0xFF); !s.ok()) return s;
      std::uint64_t base = i * std::uint64_t{EntriesPerSector()};
      for (std::uint32_t k = 0; k < EntriesPerSector() && base + k < entries; ++k) {
        r_.mini_fat_[base + k] = Get32(&sector[4 * k]);
      }
    }
    std::uint64_t needed = CeilDiv(root_size_, sector_size_);
    if (needed > sector_count_) {
      return Corrupt("mini stream of %llu bytes is larger than the file",
                     static_cast<unsigned long long>(root_size_));
    }
    std::uint32_t id = root_start_;
    for (std::uint64_t n = 0; n < needed; ++n) {
      if (id > kMaxRegSect || id >= r_.fat_.size()) {
        return Corrupt("mini stream of %llu bytes: chain breaks off after %llu of %llu sectors",
                       static_cast<unsigned long long>(root_size_),
                       static_cast<unsigned long long>(n), static_cast<unsigned long long>(needed));
      }
      if (Status s = Claim(id, "mini stream"); !s.ok()) return s;
      r_.mini_stream_sectors_.push_back(id);
      id = r_.fat_[id];
    }
    return Status();
  }

  Status CheckMiniStream(const Element& element, std::vector<bool>& miniOwner) {
    std::uint64_t remaining = element.size;
    std::uint64_t needed = CeilDiv(remaining, kMiniSectorSize);
    std::uint32_t id = element.source_start;
    std::string what = "stream \"" + Narrow(element.name) + "\"";
    for (std::uint64_t n = 0; n < needed; ++n) {
      if (id >= r_.mini_fat_.size()) {
        return Corrupt(
            "%s of %llu bytes: mini chain breaks off after %llu of %llu mini sectors (at 0x%X, "
            "mini stream holds %zu)",
            what.c_str(), static_cast<unsigned long long>(element.size),
            static_cast<unsigned long long>(n), static_cast<unsigned long long>(needed), id,
            r_.mini_fat_.size());
      }
      if (miniOwner[id]) return Corrupt("%s: mini sector %u is used twice", what.c_str(), id);
      miniOwner[id] = true;
      std::uint64_t take = std::min<std::uint64_t>(remaining, kMiniSectorSize);
      if (r_.MiniSectorOffset(id) + take > file_.size()) {
        return Corrupt("%s: mini sector %u ends past the end of the file", what.c_str(), id);
      }
      remaining -= take;
      id = r_.mini_fat_[id];
    }
    return Status();
  }

  Reader& r_;
  File& file_;
  std::uint8_t header_[kHeaderSize];
  std::uint16_t major_ = 0;
  std::uint32_t sector_size_ = 0;
  std::uint64_t sector_count_ = 0;
  std::uint32_t mini_cutoff_ = kMiniStreamCutoff;
  std::vector<bool> owner_;
  std::vector<std::uint32_t> difat_;
  std::uint32_t difat_sector_count_ = 0;
  std::uint32_t next_difat_sector_ = kEndOfChain;
  std::vector<std::uint8_t> directory_;
  std::size_t entry_count_ = 0;
  std::set<std::size_t> cut_entries_;
  std::uint32_t root_start_ = kEndOfChain;
  std::uint64_t root_size_ = 0;
};

Status Reader::Open(std::unique_ptr<File> file, std::unique_ptr<Reader>* reader) {
  std::unique_ptr<Reader> r(new Reader(std::move(file)));
  if (Status s = Loader(*r).Run(); !s.ok()) return s;
  *reader = std::move(r);
  return Status();
}

std::uint64_t Reader::MiniSectorOffset(std::uint32_t miniSector) const {
  std::uint64_t inStream = std::uint64_t{miniSector} * kMiniSectorSize;
  std::uint64_t sector = mini_stream_sectors_[inStream >> sector_shift_];
  return ((sector + 1) << sector_shift_) + (inStream & ((1u << sector_shift_) - 1));
}

Status Reader::CopyRun(std::uint64_t offset, std::uint64_t length, Output& out) {
  while (length > 0) {
    std::span<std::uint8_t> space = out.Space();
    if (space.empty()) return out.Finish();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), length));
    if (Status s = file_->ReadAt(offset, space.data(), n); !s.ok()) return s;
    if (Status s = out.Commit(n); !s.ok()) return s;
    offset += n;
    length -= n;
  }
  return Status();
}

// Reads the chain again (Open checked it) and moves the data in runs of
// contiguous sectors, so an unfragmented stream is one sequential read.
Status Reader::CopyStream(const Element& element, Output& out) {
  const bool mini = element.in_mini_stream;
  const std::vector<std::uint32_t>& table = mini ? mini_fat_ : fat_;
  const std::uint64_t unit = mini ? kMiniSectorSize : (1u << sector_shift_);
  std::uint64_t remaining = element.size;
  std::uint64_t runOffset = 0;
  std::uint64_t runLength = 0;
  std::uint32_t id = element.source_start;
  while (remaining > 0) {
    if (id >= table.size() ||
        (mini && id * unit >= mini_stream_sectors_.size() * (1ull << sector_shift_))) {
      return Corrupt("chain of a checked stream breaks off at 0x%X", id);
    }
    std::uint64_t offset = mini ? MiniSectorOffset(id) : (std::uint64_t{id} + 1) * unit;
    std::uint64_t take = std::min(remaining, unit);
    if (runLength > 0 && offset != runOffset + runLength) {
      if (Status s = CopyRun(runOffset, runLength, out); !s.ok()) return s;
      runLength = 0;
    }
    if (runLength == 0) runOffset = offset;
    runLength += take;
    remaining -= take;
    id = table[id];
  }
  return runLength > 0 ? CopyRun(runOffset, runLength, out) : Status();
}

}  // namespace cfb
