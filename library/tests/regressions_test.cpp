// Inputs that once crashed, hung or leaked in the engine (found by the
// fuzzer). Each must now give one of the result codes, and a copy that
// succeeded must itself be copyable.

#include <filesystem>
#include <set>

#include "cfpress.h"
#include "gtest/gtest.h"
#include "library/tests/test_support.h"

namespace cfpress::testing {
namespace {

TEST(CompressRegressions, EveryKeptInputGivesACode) {
  const std::set<std::int32_t> codes = {
      crOk,        crSourceNotFound, crSourceNotStorage, crSourceOpenFailed, crTargetCreateFailed,
      crCopyFailed};
  TempDir dir;
  int count = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(SourceDir() + "/library/tests/regressions")) {
    if (!file.is_regular_file() || file.path().extension() == ".md") continue;
    ++count;
    // The engine asks for write access; a copy keeps the tree's file pristine.
    const std::string source = dir / "input.doc";
    const std::string first = dir / "first.doc";
    const std::string second = dir / "second.doc";
    std::filesystem::copy_file(file.path(), source,
                               std::filesystem::copy_options::overwrite_existing);
    const std::int32_t code = Compress(source.c_str(), first.c_str(), 1);
    EXPECT_TRUE(codes.count(code)) << file.path() << ": code " << code;
    if (code == crOk) {
      EXPECT_EQ(Compress(first.c_str(), second.c_str(), 1), crOk) << file.path();
    }
  }
  RecordProperty("inputs", count);
}

}  // namespace
}  // namespace cfpress::testing
