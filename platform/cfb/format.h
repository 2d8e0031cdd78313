// The on-disk constants of the compound file format (MS-CFB 2.1-2.9), written
// once and shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cfb::format {

// MS-CFB 2.2
inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::uint16_t kMinorVersion = 0x003E;
inline constexpr std::uint16_t kMajorVersion3 = 3;
inline constexpr std::uint16_t kMajorVersion4 = 4;
inline constexpr std::uint16_t kByteOrderMark = 0xFFFE;
inline constexpr std::uint16_t kSectorShift3 = 9;   // 512-byte sectors
inline constexpr std::uint16_t kSectorShift4 = 12;  // 4096-byte sectors
inline constexpr std::uint16_t kMiniSectorShift = 6;
// 1 << 6 gives 64-byte mini sectors, the unit in which mini FAT chains and mini stream offsets
// count.
inline constexpr std::uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
// The reader uses the header's own cutoff field instead and keeps a stream in the mini stream only
// when its size is strictly less, so a 4096-byte stream lives in regular sectors.
inline constexpr std::uint32_t kMiniStreamCutoff = 4096;
// The reader treats the whole first sector as header, so sector id n starts at (n + 1) times the
// sector size, e.g. sector 2 of a 512-byte-sector file at byte 1536.
inline constexpr std::uint32_t kHeaderSize = 512;
// (512 - 0x4C) / 4 = 109 entries fit in the header. Further entries come from DIFAT sectors, each
// holding sector size / 4 - 1 entries and a link to the next, e.g. 127 for 512-byte sectors.
inline constexpr std::uint32_t kHeaderDifatEntries = 109;

// Header field offsets (MS-CFB 2.2).
namespace header {
inline constexpr std::size_t kSignature = 0x00;
inline constexpr std::size_t kClsid = 0x08;
inline constexpr std::size_t kMinorVersion = 0x18;
inline constexpr std::size_t kMajorVersion = 0x1A;
inline constexpr std::size_t kByteOrder = 0x1C;
inline constexpr std::size_t kSectorShift = 0x1E;
inline constexpr std::size_t kMiniSectorShift = 0x20;
inline constexpr std::size_t kDirectorySectorCount = 0x28;
inline constexpr std::size_t kFatSectorCount = 0x2C;
inline constexpr std::size_t kFirstDirectorySector = 0x30;
inline constexpr std::size_t kTransactionSignature = 0x34;
inline constexpr std::size_t kMiniStreamCutoff = 0x38;
inline constexpr std::size_t kFirstMiniFatSector = 0x3C;
inline constexpr std::size_t kMiniFatSectorCount = 0x40;
inline constexpr std::size_t kFirstDifatSector = 0x44;
inline constexpr std::size_t kDifatSectorCount = 0x48;
// The DIFAT array runs from here to the end of the header, four bytes per entry.
inline constexpr std::size_t kDifat = 0x4C;
}  // namespace header

// Sector numbers (MS-CFB 2.1).
inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
// Values above kMaxRegSect are markers, not sectors: a chain walk in the reader stops at any of
// them, so FREESECT ends a chain just as ENDOFCHAIN does.
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;

// Stream ids (MS-CFB 2.6.1).
inline constexpr std::uint32_t kMaxRegSid = 0xFFFFFFFA;
// Marks an absent sibling or child link; the tree walk skips it.
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Directory entries (MS-CFB 2.6.1).
inline constexpr std::uint32_t kDirEntrySize = 128;
inline constexpr std::uint32_t kMaxNameBytes = 64;  // 31 UTF-16 code units and the NUL
// Name lengths the reader accepts are even byte counts from 4 to this 64, terminator included.
inline constexpr std::uint32_t kMaxNameChars = kMaxNameBytes / 2 - 1;
namespace entry {
inline constexpr std::size_t kName = 0x00;
inline constexpr std::size_t kNameLength = 0x40;
inline constexpr std::size_t kObjectType = 0x42;
inline constexpr std::size_t kColor = 0x43;
inline constexpr std::size_t kLeftSibling = 0x44;
inline constexpr std::size_t kRightSibling = 0x48;
inline constexpr std::size_t kChild = 0x4C;
inline constexpr std::size_t kClsid = 0x50;
inline constexpr std::size_t kStateBits = 0x60;
inline constexpr std::size_t kCreationTime = 0x64;
inline constexpr std::size_t kModifiedTime = 0x6C;
inline constexpr std::size_t kStartSector = 0x74;
// Eight bytes wide, but in version 3 files the reader takes only the low four.
inline constexpr std::size_t kStreamSize = 0x78;
}  // namespace entry

// Only the root type is allowed at entry 0, and only storage and stream types elsewhere in the
// tree.
inline constexpr std::uint8_t kTypeUnallocated = 0x00;
inline constexpr std::uint8_t kTypeStorage = 0x01;
inline constexpr std::uint8_t kTypeStream = 0x02;
inline constexpr std::uint8_t kTypeRoot = 0x05;
inline constexpr std::uint8_t kRed = 0x00;
inline constexpr std::uint8_t kBlack = 0x01;

inline constexpr char16_t kRootName[] = u"Root Entry";

// MS-CFB 2.8: the sector covering offsets 0x7FFFFF00-0x7FFFFFFF is reserved
// for byte-range locking.
inline constexpr std::uint64_t kRangeLockOffset = 0x7FFFFF00;

// MS-CFB 2.9: a 512-byte-sector file stays within 2 GB. We keep it below the
// range-lock bytes too, so no version 3 file we write reaches them.
inline constexpr std::uint64_t kMaxVersion3FileSize = 0x7FFFFE00;

// Little-endian: byte 0 is least significant, so the bytes FE FF read as 0xFFFE, the byte order
// mark.
inline std::uint16_t Get16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low half comes from the first four bytes and the high half from the next four.
inline std::uint64_t Get64(const std::uint8_t* p) {
  return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}
// The writers mirror the getters, storing the lowest byte first.
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace cfb::format
