// Times Compress against a plain copy of the same file, for a file whose
// sectors are all live and for one that is almost all freed sectors, and
// measures the peak memory of the Compress call.
//
//   bench_compress [--quick] [--reps N] [--dir DIR]
//
// Compress flushes its target to disk before it reports success, so that a
// write error surfaces as a failed copy and not as a damaged document later;
// the targets are judged against a copy flushed the same way. The ratio to a
// copy left in the page cache is printed beside it.
//
// Prints e.g. "live: compress/copy = 1.12x (flushed), 2.10x (cached)  peak 9.8 MiB".
// Exits 1 when Compress fails, 2 when a full run misses a target.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cfpress.h"
#include "library/testing/compound_file_builder.h"

namespace {

using cfpress::testing::Entry;
using cfpress::testing::Layout;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  bool quick = false;
  int reps = 5;
  std::string dir;
};

struct Scenario {
  const char* name;
  Entry tree;
  Layout layout;
  double max_ratio;
};

std::u16string Name(const char* prefix, int n) {
  std::u16string name;
  for (const char* p = prefix; *p != '\0'; ++p) name += static_cast<char16_t>(*p);
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  return name;
}

// A document-like tree of `storages` storages with `per_storage` streams
// each, sizes spread between `min_size` and twice that; every eighth stream
// is short and lives in the mini stream.
Entry Tree(int storages, int per_storage, std::uint64_t min_size) {
  Entry root = Entry::Storage(u"");
  root.children.push_back(Entry::PatternStream(u"WordDocument", min_size * 4, 1));
  std::uint32_t seed = 2;
  for (int s = 0; s < storages; ++s) {
    Entry storage = Entry::Storage(Name("_", 100000 + s));
    for (int i = 0; i < per_storage; ++i, ++seed) {
      const std::uint64_t size =
          i % 8 == 7 ? 100 + seed % 3000 : min_size + (seed * 7919) % min_size;
      storage.children.push_back(Entry::PatternStream(Name("Stream", i), size, seed));
    }
    root.children.push_back(std::move(storage));
  }
  return root;
}

std::uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// The reference: read and write the whole file through a 1 MiB buffer.
double CopySeconds(const std::string& from, const std::string& to, bool sync) {
  const auto start = Clock::now();
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::perror("copy");
    std::exit(1);
  }
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; (n = read(in, buffer.data(), buffer.size())) > 0;) {
    if (write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
      std::perror("copy");
      std::exit(1);
    }
  }
  if (sync) fsync(out);
  close(in);
  close(out);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

struct CompressRun {
  std::int32_t code = -1;
  double seconds = 0;
  double peak_mib = 0;  // resident memory the call added at its peak
};

// Runs Compress in a child whose peak resident size starts at its size
// before the call, so the peak is the call's own.
CompressRun TimeCompress(const std::string& from, const std::string& to) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t baseline = StatusKiB("VmRSS:");
    CompressRun run;
    const auto start = Clock::now();
    run.code = Compress(from.c_str(), to.c_str(), 1);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t peak = StatusKiB("VmHWM:");
    run.peak_mib = static_cast<double>(peak > baseline ? peak - baseline : 0) / 1024.0;
    (void)!write(fds[1], &run, sizeof run);
    _exit(0);
  }
  close(fds[1]);
  CompressRun run;
  if (read(fds[0], &run, sizeof run) != sizeof run) run.code = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return run;
}

int Bench(const Scenario& scenario, const Options& options) {
  const std::string source = options.dir + "/" + scenario.name + ".doc";
  const std::string target = source + ".tmp";
  const std::string copy = source + ".copy";
  if (!cfpress::testing::WriteCompoundFile(source, scenario.tree, scenario.layout)) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return 1;
  }
  double best_copy = 1e9;
  double best_cached_copy = 1e9;
  double best_compress = 1e9;
  double peak = 0;
  for (int rep = 0; rep < options.reps; ++rep) {
    best_cached_copy = std::min(best_cached_copy, CopySeconds(source, copy, false));
    best_copy = std::min(best_copy, CopySeconds(source, copy, true));
    const CompressRun run = TimeCompress(source, target);
    if (run.code != crOk) {
      std::fprintf(stderr, "%s: Compress returned %d\n", scenario.name, run.code);
      return 1;
    }
    best_compress = std::min(best_compress, run.seconds);
    peak = std::max(peak, run.peak_mib);
  }
  const double ratio = best_compress / best_copy;
  std::printf(
      "%s: compress/copy = %.2fx (flushed), %.2fx (cached)  peak %.1f MiB   (%.1f MiB -> %.1f "
      "MiB; copy %.3f s flushed, %.3f s cached, compress %.3f s, best of %d)\n",
      scenario.name, ratio, best_compress / best_cached_copy, peak,
      static_cast<double>(SizeOf(source)) / kMiB, static_cast<double>(SizeOf(target)) / kMiB,
      best_copy, best_cached_copy, best_compress, options.reps);
  std::remove(source.c_str());
  std::remove(target.c_str());
  std::remove(copy.c_str());
  if (options.quick) return 0;
  bool missed = false;
  if (ratio > scenario.max_ratio) {
    std::printf("  missed: compress/copy should be <= %.2fx\n", scenario.max_ratio);
    missed = true;
  }
  if (peak > 32.0) {
    std::printf("  missed: peak memory should be <= 32 MiB\n");
    missed = true;
  }
  return missed ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--reps" && i + 1 < argc) {
      options.reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && i + 1 < argc) {
      options.dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--reps N] [--dir DIR]\n", argv[0]);
      return 64;
    }
  }
  std::string scratch;
  if (options.dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench-compress-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
      std::perror("mkdtemp");
      return 1;
    }
    options.dir = scratch;
  }
  if (options.quick) options.reps = 1;

  // Full size: about 60 MiB each. The live file has 3,000 entries and a FAT
  // of over 900 sectors, so DIFAT sectors; the other is 97% freed sectors.
  std::vector<Scenario> scenarios;
  if (options.quick) {
    scenarios.push_back({"live", Tree(4, 25, 8000), {3, 0}, 1.5});
    scenarios.push_back({"mostly-free", Tree(1, 8, 6000), {3, 4000}, 0.3});
  } else {
    scenarios.push_back({"live", Tree(40, 75, 15000), {3, 0}, 1.5});
    scenarios.push_back({"mostly-free", Tree(2, 50, 12000), {3, 118000}, 0.3});
  }
  int status = 0;
  for (const Scenario& scenario : scenarios) status = std::max(status, Bench(scenario, options));
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
  return status;
}
