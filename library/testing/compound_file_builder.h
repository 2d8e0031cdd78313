// Writes compound files (MS-CFB) straight from the format, independently of
// the engine, so tests, benchmarks and the fuzzer's seeds can have exactly the
// files they need: any tree, version 3 or 4, stale sectors between the chains
// as long-edited documents carry them, and DIFAT sectors once the FAT
// outgrows the header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cfpress::testing {

struct Entry {
  enum class Kind { kStorage, kStream };

  static Entry Storage(std::u16string name, std::vector<Entry> children = {});
  static Entry Stream(std::u16string name, std::string data);
  // A stream of `size` bytes generated from `seed`, written without ever
  // being held in memory as a whole.
  static Entry PatternStream(std::u16string name, std::uint64_t size, std::uint32_t seed);

  Kind kind = Kind::kStorage;
  std::u16string name;

  // Streams.
  std::string data;
  std::uint64_t pattern_size = 0;
  std::uint32_t pattern_seed = 0;

  // Storages (and the root).
  std::array<std::uint8_t, 16> clsid{};
  std::uint32_t state_bits = 0;
  std::uint64_t creation_time = 0;
  std::uint64_t modified_time = 0;
  std::vector<Entry> children;

  std::uint64_t size() const { return pattern_size != 0 ? pattern_size : data.size(); }
};

struct Layout {
  int major_version = 3;
  // Free sectors holding stale bytes, spread over the gaps before the
  // regular stream chains.
  std::uint64_t free_sectors = 0;
};

// The bytes a pattern stream holds at `offset`; lets readers check content.
std::uint8_t PatternByte(std::uint32_t seed, std::uint64_t offset);

// Writes `root` (its name is replaced by "Root Entry") as a compound file at
// `path`. Returns false when the file cannot be written.
bool WriteCompoundFile(const std::string& path, const Entry& root, const Layout& layout = {});

}  // namespace cfpress::testing
