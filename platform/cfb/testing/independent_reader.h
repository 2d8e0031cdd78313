// The independent reader the tests hold compound files against: the shared
// tools' cfbtree.py over Debian's python3-olefile.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/os/testing/run_program.h"

namespace cfb::testing {

inline std::string IndependentReaderTool() {
  const char* shared = std::getenv("QB_SHARED_DIR");
  if (shared == nullptr || *shared == '\0') throw std::runtime_error("QB_SHARED_DIR not set");
  return std::string(shared) + "/tools/cfbtree.py";
}

// 0 when `a` and `b` hold the same tree and stream bytes (with `meta` also
// the same CLSIDs, state bits and times), else the reader's exit code.
inline int SameTree(const std::string& a, const std::string& b, bool meta = false) {
  std::string differences;
  if (meta) {
    return os::testing::RunProgram(
        {"/usr/bin/python3", IndependentReaderTool(), "same", "--meta", a, b}, &differences);
  }
  return os::testing::RunProgram({"/usr/bin/python3", IndependentReaderTool(), "same", a, b},
                                 &differences);
}

// The size of the smallest version 3 file that holds `path`'s tree; 0 when
// the reader cannot tell.
inline std::uint64_t MinSize(const std::string& path) {
  std::string output;
  if (os::testing::RunProgram({"/usr/bin/python3", IndependentReaderTool(), "minsize", path},
                              &output) != 0) {
    return 0;
  }
  return std::strtoull(output.c_str(), nullptr, 10);
}

}  // namespace cfb::testing
