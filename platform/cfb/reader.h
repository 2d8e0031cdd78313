// Reading a compound file that we do not trust. Open() checks the whole
// structure up front -- header, DIFAT, FAT, directory, every live chain -- so
// a file it accepts can be copied without surprises, and a damaged one is
// refused before any target exists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cfb/file.h"
#include "platform/cfb/output.h"
#include "platform/cfb/status.h"
#include "platform/cfb/tree.h"

namespace cfb {

class Reader {
 public:
  // STG_E_FILEALREADYEXISTS for a file that is no compound file at all,
  // STG_E_INVALIDHEADER / STG_E_DOCFILECORRUPT for a damaged one.
  static Status Open(std::unique_ptr<File> file, std::unique_ptr<Reader>* reader);

  const Tree& tree() const { return tree_; }

  // Appends the `size` bytes of stream `element` to `out`.
  Status CopyStream(const Element& element, Output& out);

 private:
  class Loader;

  explicit Reader(std::unique_ptr<File> file) : file_(std::move(file)) {}
  // Writes `length` bytes at `offset` of the source to `out`.
  Status CopyRun(std::uint64_t offset, std::uint64_t length, Output& out);
  std::uint64_t MiniSectorOffset(std::uint32_t miniSector) const;

  std::unique_ptr<File> file_;
  std::uint32_t sector_shift_ = 0;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint32_t> mini_stream_sectors_;
  Tree tree_;
};

}  // namespace cfb
