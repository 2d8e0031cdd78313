// Times cfshrink with two jobs against one job on the same tree of
// documents, in the same run, and prints the speed-up.
//
//   bench_cfshrink [--quick] [--files N] [--dir DIR]
//
// The tree holds N copies (default 1000; 40 with --quick) of a corpus
// document with free sectors, spread over ten folders. Prints e.g.
// "cfshrink 1000 files: -j 1 4.21 s, -j 2 2.30 s, speed-up 1.83x". Exits 1
// when a run fails or the two runs disagree, 2 when a full run on two or
// more cores gains less than the target.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 32 KiB, of which 21 KiB are freed sectors.
constexpr char kDocument[] = "corpus/word/poi/test-data/document/test.doc";
constexpr int kFolders = 10;
constexpr double kTargetSpeedUp = 1.3;

struct Options {
  bool quick = false;
  int files = 1000;
  std::string dir;
};

fs::path SharedDir() {
  const char* env = std::getenv("QB_SHARED_DIR");
  return env != nullptr ? env : QB_BENCH_SHARED_DIR;
}

void MakeTree(const fs::path& root, const fs::path& document, int files) {
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("Ordner" + std::to_string(i % kFolders));
    fs::create_directories(folder);
    const fs::path copy = folder / ("Brief" + std::to_string(i) + ".doc");
    fs::copy_file(document, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  }
}

// Runs cfshrink quietly on `root`; returns the seconds taken, or -1.
double Shrink(const fs::path& root, int jobs) {
  const std::string j = std::to_string(jobs);
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(CFSHRINK_BINARY, "cfshrink", "-r", "-q", "-j", j.c_str(), root.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cfshrink -j %d failed (status %d)\n", jobs, status);
    return -1;
  }
  return seconds;
}

std::uintmax_t TreeBytes(const fs::path& root) {
  std::uintmax_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      o.quick = true;
      o.files = 40;
    } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      o.files = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      o.dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_cfshrink [--quick] [--files N] [--dir DIR]\n");
      return 1;
    }
  }
  const fs::path document = SharedDir() / kDocument;
  if (!fs::exists(document) || o.files < 1) {
    std::fprintf(stderr, "bench_cfshrink: no document at %s\n", document.c_str());
    return 1;
  }
  std::string tmpl =
      ((o.dir.empty() ? fs::temp_directory_path() : fs::path(o.dir)) / "bench_cfshrink_XXXXXX")
          .string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("bench_cfshrink: mkdtemp");
    return 1;
  }
  const fs::path scratch = tmpl;
  const fs::path one = scratch / "one";
  const fs::path two = scratch / "two";
  MakeTree(one, document, o.files);
  MakeTree(two, document, o.files);
  const std::uintmax_t before = TreeBytes(one);

  const double t1 = Shrink(one, 1);
  const double t2 = Shrink(two, 2);
  int rc = 0;
  if (t1 < 0 || t2 < 0) {
    rc = 1;
  } else {
    const std::uintmax_t after1 = TreeBytes(one);
    const std::uintmax_t after2 = TreeBytes(two);
    const double speed_up = t1 / t2;
    std::printf(
        "cfshrink %d files (%.1f MiB): -j 1 %.2f s, -j 2 %.2f s, speed-up %.2fx, %.1f MiB won\n",
        o.files, before / 1048576.0, t1, t2, speed_up, (before - after1) / 1048576.0);
    if (after1 >= before) {
      std::fprintf(stderr, "bench_cfshrink: nothing was won\n");
      rc = 1;
    } else if (after1 != after2) {
      std::fprintf(stderr, "bench_cfshrink: the runs disagree (%ju vs %ju bytes)\n", after1,
                   after2);
      rc = 1;
    } else if (!o.quick && std::thread::hardware_concurrency() >= 2 && speed_up < kTargetSpeedUp) {
      std::fprintf(stderr, "bench_cfshrink: speed-up below %.1fx\n", kTargetSpeedUp);
      rc = 2;
    }
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return rc;
}
