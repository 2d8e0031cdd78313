// The shared library's face to the loader: one symbol, the agreed SONAME.

#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "library/tests/test_support.h"

namespace cfpress::testing {
namespace {

// nm lists only the defined dynamic symbols, and each output line ends in the name, taken after
// its last space. If a line had no space, rfind would give npos, npos + 1 would wrap to 0, and the
// whole line would be kept.
TEST(CfpressLibrary, ExportsCompressAlone) {
  std::string symbols;
  ASSERT_EQ(RunProgram({"/usr/bin/nm", "-D", "--defined-only", CFPRESS_LIBRARY}, &symbols), 0);
  std::vector<std::string> names;
  std::istringstream lines(symbols);
  for (std::string line; std::getline(lines, line);) {
    names.push_back(line.substr(line.rfind(' ') + 1));
  }
  // Exactly one name may appear, so any further exported symbol fails the test; the raw nm output
  // is printed to show which.
  EXPECT_THAT(names, ::testing::ElementsAre("Compress")) << symbols;
}

TEST(CfpressLibrary, CarriesItsSoname) {
  std::string dynamic;
  ASSERT_EQ(RunProgram({"/usr/bin/readelf", "-d", CFPRESS_LIBRARY}, &dynamic), 0);
  EXPECT_THAT(dynamic, ::testing::HasSubstr("Library soname: [libcfpress.so.2]"));
}

}  // namespace
}  // namespace cfpress::testing
