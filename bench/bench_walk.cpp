// The walk over a tree of documents against copying the same tree.
//
//   bench_walk [--quick] [--dir PARENT]
//
// Builds two trees of compound files with freed sectors inside (1,000 small
// documents in ten folders; 20 large ones), then for each: copies it with
// `cp -a` (the yardstick), and walks the copy, shrinking every document in
// place. Prints both times and their ratio; the walk should take at most
// twice as long as the copy. Exits non-zero when a document did not shrink.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/testing/compound_file_builder.h"
#include "platform/os/posix_services.h"
#include "program/directory_walk.h"
#include "program/shrink_file.h"

namespace {

namespace fs = std::filesystem;
using cfpress::testing::Entry;
using Clock = std::chrono::steady_clock;

struct TreeSpec {
  const char* name;
  int folders;
  int documentsPerFolder;
  // One document: a Word-like tree with this much stream data, and this many
  // freed 512-byte sectors left by earlier saves.
  std::uint64_t bigStreamBytes;
  std::uint64_t freeSectors;
};

Entry Document(const TreeSpec& spec, std::uint32_t seed) {
  return Entry::Storage(
      u"",
      {Entry::PatternStream(u"WordDocument", spec.bigStreamBytes, seed),
       Entry::PatternStream(u"1Table", 6000 + seed % 997, seed + 1),
       Entry::PatternStream(u"\x05SummaryInformation", 4000, seed + 2),
       Entry::PatternStream(u"\x05DocumentSummaryInformation", 800, seed + 3),
       Entry::Stream(u"\x01CompObj", std::string(106, 'c')),
       Entry::Storage(u"ObjectPool",
                      {Entry::Storage(u"_1234567890", {Entry::PatternStream(u"\x01Ole10Native",
                                                                            spec.bigStreamBytes / 4,
                                                                            seed + 4)})})});
}

// A marker that never leaves a walk: the bench has no window.
class NoWindow : public qbatch::WalkHost {
 public:
  void SetProgressPosition(int position) override { last = position; }
  void ProcessMessages() override { ++messages; }
  int last = 0;
  int messages = 0;
};

std::uintmax_t TreeBytes(const fs::path& root) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Sync() { std::system("sync"); }

struct Result {
  double copy = 0;
  double walk = 0;
  bool ok = true;
};

Result Run(const TreeSpec& spec, const fs::path& parent, os::PosixServices& sys) {
  const fs::path source = parent / (std::string(spec.name) + "-source");
  const fs::path work = parent / (std::string(spec.name) + "-work");
  const fs::path copy = parent / (std::string(spec.name) + "-copy");
  fs::create_directories(source);
  std::uint32_t seed = 1;
  for (int f = 0; f < spec.folders; ++f) {
    const fs::path folder = spec.folders == 1 ? source : source / ("folder" + std::to_string(f));
    fs::create_directories(folder);
    for (int d = 0; d < spec.documentsPerFolder; ++d, seed += 7) {
      const std::string path = (folder / ("doc" + std::to_string(d) + ".doc")).string();
      if (!cfpress::testing::WriteCompoundFile(
              path, Document(spec, seed), {.major_version = 3, .free_sectors = spec.freeSectors})) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
      }
    }
  }
  // The walk's own copy of the tree, made before anything is timed.
  if (std::system(("cp -a '" + source.string() + "' '" + work.string() + "'").c_str()) != 0) {
    std::exit(2);
  }
  Sync();

  Result r;
  auto start = Clock::now();
  if (std::system(("cp -a '" + source.string() + "' '" + copy.string() + "'").c_str()) != 0) {
    std::exit(2);
  }
  Sync();
  r.copy = Seconds(Clock::now() - start);

  const std::uintmax_t before = TreeBytes(work);
  const std::string dir = sys.DrivePath(work.string().c_str());
  NoWindow host;
  start = Clock::now();
  qbatch::ShrinkDirectory(host, dir, true, true);
  Sync();
  r.walk = Seconds(Clock::now() - start);
  const std::uintmax_t after = TreeBytes(work);

  const int documents = spec.folders * spec.documentsPerFolder;
  r.ok = host.last == 100 && host.messages == documents + spec.folders * (spec.folders > 1) &&
         after < before;
  std::printf(
      "%-6s %5d documents, %8.1f MiB -> %8.1f MiB: cp -a %7.3f s, walk %7.3f s, ratio %.2f%s\n",
      spec.name, documents, before / 1048576.0, after / 1048576.0, r.copy, r.walk, r.walk / r.copy,
      r.ok ? "" : "  (NOT ALL SHRUNK)");
  std::fflush(stdout);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  fs::path parent = fs::temp_directory_path();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      parent = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--dir PARENT]\n", argv[0]);
      return 2;
    }
  }
  std::string scratch = (parent / "bench-walk-XXXXXX").string();
  if (mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }

  // Small: ~40 KiB documents with a third of it freed; large: ~10 MiB ones.
  const TreeSpec small{"small", 10, quick ? 5 : 100, 24000, 30};
  const TreeSpec large{"large", 1, quick ? 2 : 20, quick ? (2u << 20) : (8u << 20), 4000};

  os::PosixServices sys;
  os::ScopedServices use(sys);
  bool ok = true;
  for (const TreeSpec& spec : {small, large}) ok = Run(spec, scratch, sys).ok && ok;

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return ok ? 0 : 1;
}
