/*
 * Writes a compound file in two passes. The Builder constructor flattens the Entry tree into
 * directory entries, giving each sibling set consecutive ids and shaping it as a sorted, coloured
 * binary tree. Write then measures every stream, settles the sizes of the FAT and the DIFAT,
 * assigns sector numbers and writes the file from front to back through Output. Sectors are laid
 * out as FAT, DIFAT, directory, mini FAT and mini stream, then each regular stream with a gap of
 * stale sectors before it, and one more gap at the end. Output only appends, so the order of
 * writing must match the order of allocation exactly.
 */
#include "library/testing/compound_file_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace cfpress::testing {
namespace {

// MS-CFB 2.1, 2.2, 2.6.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kDirEntrySize = 128;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint64_t kMiniStreamCutoff = 4096;
constexpr std::uint8_t kTypeStorage = 1;
constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Pattern and PatternByte both feed this the value (seed << 32) ^ (offset >> 3), and each result
// supplies 8 content bytes, low byte first, so the two must stay in step.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// MS-CFB 2.6.4: shorter names first, then code unit by code unit upper-cased.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

// "zz" sorts before "Data" because it is shorter, whatever the letters. Names equal after
// upper-casing give false both ways, and std::sort then keeps no particular order between them.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return Upper(a[i]) < Upper(b[i]);
  }
  return false;
}

// Working form of one directory entry: left, right and child are ids into dir_, and start is a
// mini sector number for short streams. For the root, start and size describe the mini stream, and
// Write fills both in.
struct DirEntry {
  const Entry* source = nullptr;
  std::uint8_t type = 0;
  std::uint8_t color = kBlack;
  std::uint32_t left = kNoStream;
  std::uint32_t right = kNoStream;
  std::uint32_t child = kNoStream;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

class Builder {
 public:
  // Only major_version 4 selects version 4 with 4096-byte sectors; any other value gives version 3
  // with 512-byte sectors. The root takes id 0, and AddChildren then numbers the whole tree below
  // it.
  Builder(const Entry& root, const Layout& layout)
      : sector_size_(layout.major_version == 4 ? 4096u : 512u),
        major_(layout.major_version == 4 ? 4 : 3),
        free_sectors_(layout.free_sectors) {
    dir_.push_back(DirEntry{&root, kTypeRoot});
    AddChildren(0);
  }

  bool Write(const std::string& path);

 private:
  // Rounds up: 0 bytes need 0 sectors, and 5000 bytes at 512 bytes a sector need 10.
  std::uint64_t SectorsFor(std::uint64_t bytes) const {
    return (bytes + sector_size_ - 1) / sector_size_;
  }

  // Children get consecutive ids, each sibling set a balanced binary tree
  // whose deepest level is red when it is not full (MS-CFB 2.6.4).
  void AddChildren(std::uint32_t parent) {
    // Ids follow the sorted order, so an in-order walk of each tree visits names in NameLess
    // order, and build makes the middle of each range its root. With 2 kids, id first+1 is the top
    // and first its left child. All siblings are numbered before any storage recurses, which keeps
    // each set consecutive.
    std::vector<const Entry*> kids;
    for (const Entry& child : dir_[parent].source->children) kids.push_back(&child);
    if (kids.empty()) return;
    std::sort(kids.begin(), kids.end(),
              [](const Entry* a, const Entry* b) { return NameLess(a->name, b->name); });
    const auto first = static_cast<std::uint32_t>(dir_.size());
    for (const Entry* kid : kids) {
      dir_.push_back(
          DirEntry{kid, kid->kind == Entry::Kind::kStorage ? kTypeStorage : kTypeStream});
    }
    const auto count = static_cast<std::uint32_t>(kids.size());
    int max_depth = 0;
    std::function<std::uint32_t(std::uint32_t, std::uint32_t, int)> build =
        [&](std::uint32_t lo, std::uint32_t hi, int depth) -> std::uint32_t {
      if (lo >= hi) return kNoStream;
      const std::uint32_t mid = lo + (hi - lo) / 2;
      max_depth = std::max(max_depth, depth);
      depths_[first + mid] = depth;
      dir_[first + mid].left = build(lo, mid, depth + 1);
      dir_[first + mid].right = build(mid + 1, hi, depth + 1);
      return first + mid;
    };
    // depths_ is indexed by id, so it must grow to cover the ids just pushed before build stores
    // depths for them; it is read only for the current set.
    depths_.resize(dir_.size());
    dir_[parent].child = build(0, count, 0);
    // True when count+1 is a power of two, so every level is full: 7 gives 8&7 == 0 and all
    // entries are black. With 5, 6&5 == 4, so the nodes at depth 2 turn red.
    const bool full = ((count + 1) & count) == 0;
    for (std::uint32_t i = first; i < first + count; ++i) {
      dir_[i].color = (!full && depths_[i] == max_depth) ? kRed : kBlack;
    }
    for (std::uint32_t i = first; i < first + count; ++i) {
      if (dir_[i].type == kTypeStorage) AddChildren(i);
    }
  }

  const std::uint32_t sector_size_;
  const int major_;
  // Number of stale sectors that Write spreads over the gaps.
  const std::uint64_t free_sectors_;
  std::vector<DirEntry> dir_;
  std::vector<int> depths_;
};

// These Put helpers store values little-endian at p, which must have room for 2, 4 or 8 bytes.
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens the path with "wb", truncating any existing file, behind a 1 MiB buffer. The first failed
// fwrite clears ok_ and turns every later Bytes call into a no-op, so callers check only once, at
// Close.
class Output {
 public:
  explicit Output(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_) std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  }
  bool ok() const { return file_ != nullptr && ok_; }
  void Bytes(const void* data, std::size_t size) {
    if (ok() && size != 0 && std::fwrite(data, 1, size, file_.get()) != size) ok_ = false;
  }
  void Words(const std::vector<std::uint32_t>& words) {
    std::vector<unsigned char> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i) Put32(&bytes[i * 4], words[i]);
    Bytes(bytes.data(), bytes.size());
  }
  // Writes in chunks of at most 4096 zero bytes, so counts of any size need no large buffer.
  void Zeros(std::uint64_t count) {
    static const unsigned char zeros[4096] = {};
    while (count > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
      Bytes(zeros, n);
      count -= n;
    }
  }
  // The 64 KiB chunk size is a multiple of 8, so offset + i stays 8-aligned and each word lines up
  // with PatternByte's offset >> 3. The last word is cut short when n is not a multiple of 8.
  void Pattern(std::uint32_t seed, std::uint64_t size) {
    std::vector<unsigned char> chunk(1 << 16);
    for (std::uint64_t offset = 0; offset < size; offset += chunk.size()) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t word = Mix((std::uint64_t{seed} << 32) ^ ((offset + i) >> 3));
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) {
          chunk[i + k] = static_cast<unsigned char>(word >> (8 * k));
        }
      }
      Bytes(chunk.data(), n);
    }
  }
  void Content(const Entry& e) {
    // A non-zero pattern_size takes precedence over data, matching Entry::size().
    if (e.pattern_size != 0) {
      Pattern(e.pattern_seed, e.pattern_size);
    } else {
      Bytes(e.data.data(), e.data.size());
    }
  }
  // release() hands the FILE to fclose so the deleter does not close it a second time. The result
  // is false if the open failed, any write failed, or fclose reported an error.
  bool Close() {
    if (!file_) return false;
    const bool closed = std::fclose(file_.release()) == 0;
    return ok_ && closed;
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool ok_ = true;
};

bool Builder::Write(const std::string& path) {
  const std::uint32_t per_sector = sector_size_ / 4;

  // The mini stream holds the short streams back to back, 64 bytes apart.
  std::uint64_t mini_sectors = 0;
  std::uint64_t big_sectors = 0;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> big_streams;
  // Id 0 is the root and storages hold no data. Empty streams keep start kEndOfChain and take no
  // sector. A stream of 4095 bytes goes to the mini stream and one of 4096 gets regular sectors.
  // For 100 bytes, n is 2: the mini FAT gains mini_sectors+1 and then kEndOfChain.
  for (std::uint32_t id = 1; id < dir_.size(); ++id) {
    DirEntry& e = dir_[id];
    if (e.type != kTypeStream) continue;
    e.size = e.source->size();
    if (e.size == 0) continue;
    if (e.size < kMiniStreamCutoff) {
      const std::uint64_t n = (e.size + kMiniSectorSize - 1) / kMiniSectorSize;
      e.start = static_cast<std::uint32_t>(mini_sectors);
      for (std::uint64_t i = 1; i < n; ++i) {
        mini_fat.push_back(static_cast<std::uint32_t>(mini_sectors + i));
      }
      mini_fat.push_back(kEndOfChain);
      mini_sectors += n;
    } else {
      big_streams.push_back(id);
      big_sectors += SectorsFor(e.size);
    }
  }
  const std::uint64_t mini_stream_bytes = mini_sectors * kMiniSectorSize;
  const std::uint64_t dir_count = SectorsFor(dir_.size() * kDirEntrySize);
  const std::uint64_t mini_fat_count = SectorsFor(mini_fat.size() * 4);
  const std::uint64_t mini_stream_count = SectorsFor(mini_stream_bytes);
  // Counts every sector except those of the FAT and the DIFAT themselves.
  const std::uint64_t data =
      dir_count + mini_fat_count + mini_stream_count + big_sectors + free_sectors_;

  // The FAT covers itself and the DIFAT; grow both until they settle.
  std::uint64_t fat_count = 0;
  std::uint64_t difat_count = 0;
  // A DIFAT sector holds per_sector-1 FAT ids plus a link. With data of 1000 and 128 ids a sector,
  // the first pass gives 8 FAT sectors and the second, counting those 8, still gives 8, so the
  // loop stops. Both counts only grow, so the loop ends.
  for (;;) {
    const std::uint64_t total = data + fat_count + difat_count;
    const std::uint64_t fat = (total + per_sector - 1) / per_sector;
    const std::uint64_t difat =
        fat <= kHeaderDifatEntries
            ? 0
            : (fat - kHeaderDifatEntries + per_sector - 2) / (per_sector - 1);
    if (fat == fat_count && difat == difat_count) break;
    fat_count = fat;
    difat_count = difat;
  }
  const std::uint64_t total = data + fat_count + difat_count;
  // Refuses layouts of 0xFFFFFFFA or more sectors, keeping every sector number below the special
  // values defined above. No file is opened before this point, so a refused layout leaves the path
  // untouched.
  if (total >= 0xFFFFFFFAull) return false;

  std::vector<std::uint32_t> fat(fat_count * per_sector, kFreeSect);
  std::uint32_t next = 0;
  // Allocates count consecutive sectors starting at next and links them in order. A count of zero
  // returns kEndOfChain without moving next.
  auto chain = [&](std::uint64_t count) -> std::uint32_t {
    if (count == 0) return kEndOfChain;
    const std::uint32_t start = next;
    for (std::uint64_t i = 0; i < count; ++i, ++next) {
      fat[next] = i + 1 < count ? next + 1 : kEndOfChain;
    }
    return start;
  };
  // The FAT sectors are numbers 0 to fat_count-1, which is why the header and the DIFAT sectors
  // can list plain indices.
  for (std::uint64_t i = 0; i < fat_count; ++i) fat[next++] = kFatSect;
  const std::uint32_t first_difat = difat_count != 0 ? next : kEndOfChain;
  for (std::uint64_t i = 0; i < difat_count; ++i) fat[next++] = kDifSect;
  const std::uint32_t first_dir = chain(dir_count);
  const std::uint32_t first_mini_fat = chain(mini_fat_count);
  dir_[0].start = chain(mini_stream_count);
  dir_[0].size = mini_stream_bytes;
  // One gap before each regular stream plus one at the end, and the remainder goes to the last.
  // For example, 200 free sectors and 3 regular streams give 4 gaps of 50. Skipped sectors keep
  // kFreeSect in the FAT.
  const std::uint64_t gaps = big_streams.size() + 1;
  std::vector<std::uint64_t> gap_before(gaps, free_sectors_ / gaps);
  gap_before.back() += free_sectors_ % gaps;
  for (std::size_t i = 0; i < big_streams.size(); ++i) {
    next += static_cast<std::uint32_t>(gap_before[i]);
    dir_[big_streams[i]].start = chain(SectorsFor(dir_[big_streams[i]].size));
  }

  Output out(path);
  // The header fills a whole sector, zero-padded to 4096 bytes in version 4. The sector shifts are
  // log2 of the sizes: 9 for 512, 12 for 4096 and 6 for the 64-byte mini sectors. Version 3 stores
  // 0 as the directory sector count.
  std::vector<unsigned char> header(sector_size_, 0);
  std::memcpy(header.data(), kSignature, sizeof kSignature);
  Put16(&header[0x18], 0x003E);
  Put16(&header[0x1A], static_cast<std::uint16_t>(major_));
  Put16(&header[0x1C], 0xFFFE);
  Put16(&header[0x1E], major_ == 4 ? 12 : 9);
  Put16(&header[0x20], 6);
  Put32(&header[0x28], major_ == 4 ? static_cast<std::uint32_t>(dir_count) : 0);
  Put32(&header[0x2C], static_cast<std::uint32_t>(fat_count));
  Put32(&header[0x30], first_dir);
  Put32(&header[0x38], static_cast<std::uint32_t>(kMiniStreamCutoff));
  Put32(&header[0x3C], first_mini_fat);
  Put32(&header[0x40], static_cast<std::uint32_t>(mini_fat_count));
  Put32(&header[0x44], first_difat);
  Put32(&header[0x48], static_cast<std::uint32_t>(difat_count));
  for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
    // The header lists FAT sectors 0 to 108, and unused slots stay free.
    Put32(&header[0x4C + 4 * i], i < fat_count ? i : kFreeSect);
  }
  out.Bytes(header.data(), header.size());

  out.Words(fat);

  // FAT sectors beyond the header's 109 are listed in the DIFAT chain.
  std::uint64_t listed = kHeaderDifatEntries;
  for (std::uint64_t d = 0; d < difat_count; ++d) {
    std::vector<std::uint32_t> words(per_sector, kFreeSect);
    for (std::uint32_t i = 0; i + 1 < per_sector && listed < fat_count; ++i, ++listed) {
      words[i] = static_cast<std::uint32_t>(listed);
    }
    words.back() =
        d + 1 < difat_count ? static_cast<std::uint32_t>(first_difat + d + 1) : kEndOfChain;
    out.Words(words);
  }

  std::vector<unsigned char> dir_bytes(dir_count * sector_size_, 0);
  // The directory fills whole sectors. Padding entries past dir_.size() stay zero apart from their
  // three links set to kNoStream.
  for (std::size_t i = 0; i < dir_count * sector_size_ / kDirEntrySize; ++i) {
    unsigned char* p = &dir_bytes[i * kDirEntrySize];
    Put32(p + 0x44, kNoStream);
    Put32(p + 0x48, kNoStream);
    Put32(p + 0x4C, kNoStream);
    if (i >= dir_.size()) continue;
    const DirEntry& e = dir_[i];
    // Names are cut to 31 code units. The length field counts the terminator in bytes, so "Root
    // Entry" (10 units) stores 22.
    const std::u16string name = i == 0 ? u"Root Entry" : e.source->name.substr(0, 31);
    for (std::size_t k = 0; k < name.size(); ++k) Put16(p + 2 * k, name[k]);
    Put16(p + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
    p[0x42] = e.type;
    p[0x43] = e.color;
    Put32(p + 0x44, e.left);
    Put32(p + 0x48, e.right);
    Put32(p + 0x4C, e.child);
    // Storages and the root get CLSID, state bits and times, while streams and the root get start
    // and size; the root's creation time is always written as 0.
    if (e.type != kTypeStream) {
      std::memcpy(p + 0x50, e.source->clsid.data(), 16);
      Put32(p + 0x60, e.source->state_bits);
      Put64(p + 0x64, e.type == kTypeRoot ? 0 : e.source->creation_time);
      Put64(p + 0x6C, e.source->modified_time);
    }
    if (e.type != kTypeStorage) {
      Put32(p + 0x74, e.start);
      Put64(p + 0x78, e.size);
    }
  }
  out.Bytes(dir_bytes.data(), dir_bytes.size());

  std::vector<std::uint32_t> mini_fat_words(mini_fat_count * per_sector, kFreeSect);
  std::copy(mini_fat.begin(), mini_fat.end(), mini_fat_words.begin());
  out.Words(mini_fat_words);

  // Same id order as the mini allocation above. Each stream is padded to a 64-byte boundary (100
  // bytes get 28 zeros), then the mini stream is padded to whole sectors.
  for (std::uint32_t id = 1; id < dir_.size(); ++id) {
    const DirEntry& e = dir_[id];
    if (e.type != kTypeStream || e.size == 0 || e.size >= kMiniStreamCutoff) continue;
    out.Content(*e.source);
    out.Zeros((kMiniSectorSize - e.size % kMiniSectorSize) % kMiniSectorSize);
  }
  out.Zeros(mini_stream_count * sector_size_ - mini_stream_bytes);

  // Free sectors carry stale bytes, as those of an edited document do.
  for (std::size_t i = 0; i < big_streams.size(); ++i) {
    // Each gap gets its own seed, written before its stream in the same order as the allocation
    // loop above, and each stream is then padded to whole sectors.
    out.Pattern(0xF4EE0000u + static_cast<std::uint32_t>(i), gap_before[i] * sector_size_);
    const DirEntry& e = dir_[big_streams[i]];
    out.Content(*e.source);
    out.Zeros(SectorsFor(e.size) * sector_size_ - e.size);
  }
  out.Pattern(0xF4EEFFFFu, gap_before.back() * sector_size_);
  return out.Close();
}

}  // namespace

Entry Entry::Storage(std::u16string name, std::vector<Entry> children) {
  Entry e;
  e.kind = Kind::kStorage;
  e.name = std::move(name);
  e.children = std::move(children);
  return e;
}

Entry Entry::Stream(std::u16string name, std::string data) {
  Entry e;
  e.kind = Kind::kStream;
  e.name = std::move(name);
  e.data = std::move(data);
  return e;
}

// A size of 0 leaves pattern_size unset, so size() falls back to the empty data and the entry is
// an empty stream.
Entry Entry::PatternStream(std::u16string name, std::uint64_t size, std::uint32_t seed) {
  Entry e;
  e.kind = Kind::kStream;
  e.name = std::move(name);
  e.pattern_size = size;
  e.pattern_seed = seed;
  return e;
}

// Picks byte offset & 7 of the word for offset >> 3, as Output::Pattern writes it. For example,
// offset 13 is byte 5 of word 1.
std::uint8_t PatternByte(std::uint32_t seed, std::uint64_t offset) {
  return static_cast<std::uint8_t>(Mix((std::uint64_t{seed} << 32) ^ (offset >> 3)) >>
                                   (8 * (offset & 7)));
}

// The Builder keeps pointers into root, which is safe here only because it lives just for this
// call.
bool WriteCompoundFile(const std::string& path, const Entry& root, const Layout& layout) {
  return Builder(root, layout).Write(path);
}

}  // namespace cfpress::testing
