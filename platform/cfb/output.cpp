/*
 * Buffers front-to-back output in one block of kBufferSize bytes and passes it to File::Write when
 * full or on Finish. Callers fill Space() and then Commit(), or use Write and Zeros, which loop
 * over that pair. Space caps the room so a commit lands exactly on the lock-sector offset, and
 * Commit then writes that sector's zeros itself. Once a write fails, status_ keeps the error and
 * later calls return it.
 */
#include "platform/cfb/output.h"

#include <algorithm>
#include <cstring>

namespace cfb {

Output::Output(File& file, std::uint32_t sectorSize, std::uint64_t lockSector)
    : file_(file), sector_size_(sectorSize), lock_sector_(lockSector), buffer_(kBufferSize) {}

std::span<std::uint8_t> Output::Space() {
  if (used_ == buffer_.size()) Drain();
  if (!status_.ok()) return {};
  std::size_t room = buffer_.size() - used_;
  if (lock_sector_ != 0 && position_ < lock_sector_) {
    // With position 1000 and the lock sector at 1024, only 24 bytes are offered even if the buffer
    // has more room.
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, lock_sector_ - position_));
  }
  return {buffer_.data() + used_, room};
}

Status Output::Commit(std::size_t length) {
  if (!status_.ok()) return status_;
  if (used_ + length > buffer_.size()) return Status(STG_E_WRITEFAULT, "output buffer overrun");
  used_ += length;
  position_ += length;
  if (lock_sector_ != 0 && position_ == lock_sector_) {
    // MS-CFB 2.8: the range-lock sector holds no data; the FAT marks it.
    lock_sector_ = 0;
    filler_ = sector_size_;
    return Zeros(sector_size_);
  }
  if (used_ == buffer_.size()) return Drain();
  return Status();
}

Status Output::Write(const void* data, std::size_t length) {
  auto* in = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    std::span<std::uint8_t> space = Space();
    if (space.empty()) return status_;
    std::size_t n = std::min(space.size(), length);
    std::memcpy(space.data(), in, n);
    if (Status s = Commit(n); !s.ok()) return s;
    in += n;
    length -= n;
  }
  return Status();
}

Status Output::Zeros(std::uint64_t length) {
  while (length > 0) {
    std::span<std::uint8_t> space = Space();
    if (space.empty()) return status_;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(space.size(), length));
    std::memset(space.data(), 0, n);
    if (Status s = Commit(n); !s.ok()) return s;
    length -= n;
  }
  return Status();
}

Status Output::PadTo(std::uint32_t unit) {
  std::uint64_t rest = position_ % unit;
  return rest == 0 ? Status() : Zeros(unit - rest);
}

Status Output::Drain() {
  if (status_.ok() && used_ > 0) {
    status_ = file_.Write(buffer_.data(), used_);
    // used_ resets even on failure; the error stays in status_ and makes Space return empty.
    used_ = 0;
  }
  return status_;
}

Status Output::Finish() { return Drain(); }

}  // namespace cfb
