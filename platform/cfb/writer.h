// Writing the smallest valid compound file for a tree: every sector in use,
// streams below the mini-stream cutoff packed in the mini stream, balanced
// red-black sibling trees (MS-CFB 2.6.4). The layout is fixed before the first
// byte is written, then the file is written front to back in one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cfb/file.h"
#include "platform/cfb/output.h"
#include "platform/cfb/status.h"
#include "platform/cfb/tree.h"

namespace cfb {

struct Layout {
  std::uint16_t major = format::kMajorVersion3;
  std::uint32_t sector_size = 512;
  std::uint64_t fat_sectors = 0;
  std::uint64_t difat_sectors = 0;
  std::uint64_t directory_sectors = 0;
  std::uint64_t mini_fat_sectors = 0;
  std::uint64_t mini_stream_sectors = 0;
  std::uint64_t mini_sectors = 0;    // 64-byte sectors the small streams fill
  std::uint64_t stream_sectors = 0;  // sectors of the streams outside the mini stream
  bool range_lock = false;           // the range-lock sector is allocated (MS-CFB 2.8)
  std::uint64_t total_sectors = 0;   // after the header
  std::uint64_t file_size = 0;
};

// The layout of the smallest file for `tree`: version 3 unless the tree does
// not fit in it, then version 4. `major` forces a version.
Status PlanLayout(const Tree& tree, Layout* layout);
Status PlanLayout(const Tree& tree, std::uint16_t major, Layout* layout);

// Appends the bytes of one stream of the tree to the output.
using StreamCopier = std::function<Status(const Element&, Output&)>;

// Writes the file for `tree` from the start of `file`, ending it after the
// last sector. The stream data comes from `copy`.
Status WriteCompoundFile(const Tree& tree, const Layout& layout, const StreamCopier& copy,
                         File& file);

}  // namespace cfb
