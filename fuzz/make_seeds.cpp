// Writes small compound files of the shapes the shared corpus lacks (version
// 4, deep nesting, stale sectors, empty streams and storages) into the
// directory given, as extra seeds for fuzz_compact.

#include <cstdio>
#include <string>

#include "library/testing/compound_file_builder.h"

using cfpress::testing::Entry;
using cfpress::testing::Layout;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  const std::string dir = argv[1];
  Entry deep = Entry::Stream(u"leaf", "deep");
  for (int level = 0; level < 12; ++level) {
    deep = Entry::Storage(u"L" + std::u16string(1, static_cast<char16_t>(u'a' + level)),
                          {std::move(deep), Entry::Stream(u"s", std::string(70, 's'))});
  }
  Entry document = Entry::Storage(
      u"", {Entry::PatternStream(u"WordDocument", 9000, 1), Entry::PatternStream(u"1Table", 700, 2),
            Entry::Stream(u"\u0001CompObj", std::string(100, 'c')), Entry::Stream(u"Empty", ""),
            Entry::Storage(u"ObjectPool", {Entry::Storage(u"_1"), Entry::Stream(u"x", "y")})});
  document.clsid[0] = 6;
  bool ok = true;
  ok &= cfpress::testing::WriteCompoundFile(dir + "/seed-v3-stale.doc", document, Layout{3, 40});
  ok &= cfpress::testing::WriteCompoundFile(dir + "/seed-v4.doc", document, Layout{4, 2});
  ok &= cfpress::testing::WriteCompoundFile(dir + "/seed-deep.doc", Entry::Storage(u"", {deep}));
  ok &= cfpress::testing::WriteCompoundFile(dir + "/seed-empty.doc", Entry::Storage(u""));
  return ok ? 0 : 1;
}
