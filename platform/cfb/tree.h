// The tree of a compound file as the copy sees it: what the reader found and
// the writer lays out again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cfb/format.h"

namespace cfb {

struct Element {
  enum class Kind : std::uint8_t { kRoot, kStorage, kStream };

  Kind kind = Kind::kStream;
  std::u16string name;  // empty for the root
  // Kept for the root and storages; streams carry none (MS-CFB 2.6.3).
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t state_bits = 0;
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  // Streams: byte count and where the data starts in the source, in the mini
  // stream when `in_mini_stream`.
  std::uint64_t size = 0;
  std::uint32_t source_start = format::kEndOfChain;
  bool in_mini_stream = false;
  // Indices into the tree; names unique under CompareNames.
  std::vector<std::uint32_t> children;
};

// Element 0 is the root.
using Tree = std::vector<Element>;

}  // namespace cfb
