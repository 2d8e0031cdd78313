// Fixtures and checks for the engine's tests: trees written by our writer,
// a raw view of a file for patching damage into it, an independent check of
// everything the writer promises, and the olefile-based checker.
#pragma once

#include "platform/cfb/testing/independent_reader.h"
#include "platform/os/testing/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cfb/storage_service.h"
#include "platform/cfb/tree.h"

namespace cfb::testing {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& text);  // UTF-8 to UTF-16

using os::testing::TempDir;

class TreeBuilder {
 public:
  TreeBuilder();
  std::uint32_t Storage(std::uint32_t parent, const std::u16string& name);
  std::uint32_t Stream(std::uint32_t parent, const std::u16string& name, std::uint64_t size);
  Element& operator[](std::uint32_t i) { return tree_[i]; }
  const Tree& tree() const { return tree_; }

 private:
  Tree tree_;
};

// The byte at `offset` of the stream named `name` in every fixture.
std::uint8_t FixtureByte(const std::u16string& name, std::uint64_t offset);

// Writes `tree` (stream bytes from FixtureByte) as a compound file of the
// given version; fails the test on error.
void WriteFixture(const std::string& path, const Tree& tree, std::uint16_t major = 3);

// Open, create, copy, release, as the library does. Returns the first
// failing result (S_OK when all succeeded).
HRESULT Compact(const std::string& source, const std::string& target);
HRESULT OpenOnly(const std::string& path);


std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The bytes of a compound file, with its structures located, for patching.
class RawFile {
 public:
  explicit RawFile(const std::string& path);
  void Save(const std::string& path) const { WriteAll(path, bytes); }

  std::uint32_t sector_size() const { return sector_size_; }
  std::uint64_t SectorOffset(std::uint32_t id) const {
    return (std::uint64_t{id} + 1) * sector_size_;
  }
  std::uint32_t Fat(std::uint32_t id) const;
  void SetFat(std::uint32_t id, std::uint32_t value);
  std::uint32_t FatSector(std::uint32_t index) const { return fat_sectors_[index]; }
  std::size_t fat_sector_count() const { return fat_sectors_.size(); }
  std::size_t entry_count() const { return entries_.size(); }
  std::uint8_t* Entry(std::uint32_t sid) { return &bytes[entries_[sid]]; }
  const std::uint8_t* Entry(std::uint32_t sid) const { return &bytes[entries_[sid]]; }
  std::uint32_t FindEntry(const std::u16string& name) const;  // fails the test if absent

  std::vector<std::uint8_t> bytes;

 private:
  std::uint32_t sector_size_ = 512;
  std::vector<std::uint32_t> fat_sectors_;
  std::vector<std::size_t> entries_;  // byte offset of each directory entry
};

// Checks everything the writer promises about a version 3 or 4 file: exact
// header fields, FAT and DIFAT marks, no free sector inside the file, blank
// unused entries, valid red-black sibling trees in name order, streams under
// the cutoff in a mini stream of exactly the sectors in use.
void ExpectWellFormed(const std::string& path);

}  // namespace cfb::testing
