// The target file written front to back through one large buffer. In a file
// that reaches the range-lock bytes (MS-CFB 2.8) it fills the sector that
// covers them with zeros on its own, so callers just write their sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/cfb/file.h"

namespace cfb {

class Output {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;

  // `lockSector` is the file offset of the range-lock sector, or 0 for none.
  Output(File& file, std::uint32_t sectorSize, std::uint64_t lockSector);

  // Room to fill in place, up to the lock sector; empty once a write failed.
  std::span<std::uint8_t> Space();
  Status Commit(std::size_t length);
  Status Write(const void* data, std::size_t length);
  Status Zeros(std::uint64_t length);
  // Zeros up to the next multiple of `unit` bytes of the file.
  Status PadTo(std::uint32_t unit);
  Status Finish();
  std::uint64_t position() const { return position_; }
  // Bytes of the range-lock sector written so far: position() counts them
  // though no caller wrote them.
  std::uint64_t filler() const { return filler_; }

 private:
  Status Drain();

  File& file_;
  std::uint32_t sector_size_;
  std::uint64_t lock_sector_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t filler_ = 0;
  Status status_;  // the first write failure sticks
};

}  // namespace cfb
