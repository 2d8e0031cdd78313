// Runs the real cfshrink binary on scratch copies of the corpus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one cfshrink run produced: its exit code and the full text it wrote to stdout and stderr.
struct Result {
  int code = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// QB_SHARED_DIR must be set in the environment; the corpus lies beneath it.
std::string Shared() { return std::getenv("QB_SHARED_DIR"); }

fs::path Corpus(const std::string& relative) { return fs::path(Shared()) / "corpus" / relative; }

const char kShrinkable[] = "word/poi/test-data/document/test.doc";  // 32768 bytes, 65% free
const char kMinimal[] = "word/poi/test-data/document/57843.doc";    // nothing to win
const char kNotCompound[] = "notcfb/tika__file2_attachANotB.doc";   // plain text
const char kDamaged[] = "word/node-word-extractor/__tests__/data/badfile-01-bad-header.doc";

// A fresh temporary directory, removed with all its contents when the object goes out of scope;
// removal errors are ignored.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::path(testing::TempDir()) / "cfshrink_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The corpus is read-only; the copies must be writable documents.
void CopyIn(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::others_read);
}

// Runs cfshrink with stdout and stderr in files (stderr on `err_fd` if given).
Result Cfshrink(const std::vector<std::string>& args, int err_fd = -1) {
  Scratch io;
  const std::string out_path = (io.path() / "out").string();
  const std::string err_path = (io.path() / "err").string();
  // The child redirects its own stdout and stderr before exec, so the test's streams are
  // untouched; a failed exec exits with 127.
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With err_fd, stderr goes to that descriptor and the err file is never created, so r.err
    // reads as empty.
    int err = err_fd >= 0 ? err_fd : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(CFSHRINK_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(CFSHRINK_BINARY, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  // A child killed by a signal reports 128 plus the signal number, as shells do.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

// One file's entry from the --json report.
struct Row {
  std::string status, reason;
  std::uint64_t before = 0, after = 0;
};

// Parses a --json report with Python's reader, keyed by path relative to `root`.
std::map<std::string, Row> Rows(const std::string& json, const fs::path& root) {
  Scratch io;
  std::ofstream(io.path() / "report.json", std::ios::binary) << json;
  // report_rows.py turns the JSON into tab-separated lines (path, status, reason, before, after)
  // plus a TOTAL line, which the loop skips.
  const std::string cmd = "/usr/bin/python3 " CFSHRINK_TEST_DIR "/report_rows.py < " +
                          (io.path() / "report.json").string() + " > " +
                          (io.path() / "rows").string();
  // A failing reader fails the test, but whatever rows were written are still parsed and returned.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << json;
  std::map<std::string, Row> rows;
  std::istringstream in(ReadFile(io.path() / "rows"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string path, before, after;
    Row row;
    std::getline(fields, path, '\t');
    if (path == "TOTAL") continue;
    std::getline(fields, row.status, '\t');
    std::getline(fields, row.reason, '\t');
    std::getline(fields, before, '\t');
    std::getline(fields, after, '\t');
    row.before = std::stoull(before);
    row.after = std::stoull(after);
    // Keys are relative to root, so root/Sub/b.doc becomes "Sub/b.doc" and runs in different
    // scratch directories compare by name.
    rows[fs::path(path).lexically_relative(root).string()] = row;
  }
  return rows;
}

// Every regular corpus file except .md and .tsv, sorted so each index names the same file in every
// run.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(Corpus(""))) {
    if (!e.is_regular_file()) continue;
    const auto ext = e.path().extension();
    if (ext == ".md" || ext == ".tsv") continue;
    files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Copies the whole corpus into one directory, runs a dry run and then a real run, and checks that
// the real run reports exactly what the dry run predicted.
TEST(Cfshrink, DryRunPredictsTheSizeAfterShrinkingAcrossTheCorpus) {
  Scratch dir;
  std::map<std::string, fs::path> originals;
  int n = 0;
  for (const fs::path& f : CorpusFiles()) {
    // The counter prefix keeps files of the same name from different corpus directories apart.
    const std::string name = std::to_string(n++) + "_" + f.filename().string();
    CopyIn(f, dir.path() / name);
    originals[name] = f;
  }
  ASSERT_GT(originals.size(), 200u);
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [name, f] : originals) times[name] = fs::last_write_time(dir.path() / name);

  // "-p *" takes every file, not only *.doc, so files that are not compound are exercised too.
  const Result dry = Cfshrink({"--json", "-n", "-p", "*", dir.path().string()});
  const auto predicted = Rows(dry.out, dir.path());
  ASSERT_EQ(predicted.size(), originals.size()) << dry.err;
  for (const auto& [name, f] : originals) {
    EXPECT_EQ(ReadFile(dir.path() / name), ReadFile(f)) << "the dry run changed " << name;
    // A dry run must keep modification times as well as contents.
    EXPECT_EQ(fs::last_write_time(dir.path() / name), times[name]) << name;
  }

  const Result real = Cfshrink({"--json", "-p", "*", dir.path().string()});
  const auto done = Rows(real.out, dir.path());
  ASSERT_EQ(done.size(), originals.size()) << real.err;
  std::string pairs;
  int shrunk = 0;
  for (const auto& [name, p] : predicted) {
    SCOPED_TRACE(name);
    const Row& d = done.at(name);
    const fs::path file = dir.path() / name;
    EXPECT_EQ(d.status, p.status);
    EXPECT_EQ(d.reason, p.reason);
    EXPECT_EQ(d.before, p.before);
    EXPECT_EQ(d.after, p.after);
    // The reported after size must match the real size on disk, for files not shrunk as well.
    EXPECT_EQ(fs::file_size(file), d.after);
    if (d.status == "shrunk") {
      ++shrunk;
      EXPECT_LT(d.after, d.before);
      // The date is kept to the two seconds of the DOS form.
      auto drift = fs::last_write_time(file) - times[name];
      EXPECT_LE(std::chrono::abs(drift), std::chrono::seconds(2));
      pairs += originals[name].string() + "\t" + file.string() + "\n";
    } else {
      EXPECT_EQ(ReadFile(file), ReadFile(originals[name])) << "changed though " << d.status;
    }
  }
  EXPECT_GT(shrunk, 60);  // the corpus has 79 files with freed sectors, some of them damaged
  // No temporary copy may be left beside any file, whether shrunk or passed over.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
  }

  // Every shrunk file holds its original's tree, as an independent reader sees it.
  Scratch io;
  std::ofstream(io.path() / "pairs") << pairs;
  // same_trees.py reads pairs of original and shrunk paths and writes any difference it finds, so
  // empty output means every tree matched.
  const std::string cmd = "/usr/bin/python3 " CFSHRINK_TEST_DIR "/same_trees.py " + Shared() +
                          " < " + (io.path() / "pairs").string() + " > " +
                          (io.path() / "diff").string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(ReadFile(io.path() / "diff"), "");
}

// The same 60 files go into two directories and are shrunk with one worker and with two; the
// reports and the resulting contents must match name for name.
TEST(Cfshrink, TwoJobsGiveTheSameFilesAndReportAsOne) {
  Scratch a, b;
  std::vector<fs::path> files = CorpusFiles();
  // At most 60 files; the size assertions below need the corpus to hold at least that many.
  for (std::size_t i = 0; i < files.size() && i < 60; ++i) {
    // Spread over three levels so the walk has subdirectories to visit.
    const std::string sub = i % 3 == 0 ? "" : i % 3 == 1 ? "Briefe/" : "Briefe/Alt/";
    const std::string name = sub + std::to_string(i) + ".doc";
    CopyIn(files[i], a.path() / name);
    CopyIn(files[i], b.path() / name);
  }
  // No -p, so the default *.doc applies; every copy is named *.doc, so all 60 are reached.
  const Result one = Cfshrink({"--json", "-r", "-j", "1", a.path().string()});
  const Result two = Cfshrink({"--json", "-r", "-j", "2", b.path().string()});
  EXPECT_EQ(one.code, two.code);
  const auto rows_one = Rows(one.out, a.path());
  const auto rows_two = Rows(two.out, b.path());
  ASSERT_EQ(rows_one.size(), 60u);
  ASSERT_EQ(rows_two.size(), 60u);
  for (const auto& [name, r] : rows_one) {
    SCOPED_TRACE(name);
    const Row& t = rows_two.at(name);
    EXPECT_EQ(r.status, t.status);
    EXPECT_EQ(r.reason, t.reason);
    EXPECT_EQ(r.after, t.after);
    EXPECT_EQ(ReadFile(a.path() / name), ReadFile(b.path() / name));
  }
}

// A child process that holds an exclusive lock on `path` until destroyed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    int ready[2], release[2];
    // Close-on-exec, so no cfshrink started meanwhile keeps the pipes open.
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), O_RDWR);
      // An open failure makes flock fail too, so 'F' covers both; the parent expects 'L'.
      char c = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    // Blocks until the child has tried the lock, so the lock is held before cfshrink starts.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    ::close(ready[0]);
  }
  // Closing the write end ends the child's read, so it exits and drops the lock; waitpid then
  // reaps it.
  ~LockHolder() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
  int release_;
};

TEST(Cfshrink, ReasonsForPassingOverAndExitCodes) {
  Scratch dir;
  const fs::path d = dir.path();
  CopyIn(Corpus(kShrinkable), d / "good.doc");
  CopyIn(Corpus(kMinimal), d / "minimal.doc");
  CopyIn(Corpus(kNotCompound), d / "text.doc");
  CopyIn(Corpus(kDamaged), d / "damaged.doc");
  CopyIn(Corpus(kShrinkable), d / "readonly.doc");
  // Owner read only, no write bit: expected to be passed over as read-only.
  fs::permissions(d / "readonly.doc", fs::perms::owner_read | fs::perms::group_read);
  CopyIn(Corpus(kShrinkable), d / "inuse.doc");
  // A directory where the temporary copy would go.
  CopyIn(Corpus(kShrinkable), d / "notemp.doc");
  fs::create_directory(d / "notemp.doc.tmp");

  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(d)) {
    // Contents are recorded before the run to prove that files passed over stay unchanged;
    // missing.doc does not exist and is not checked.
    if (e.is_regular_file()) before[e.path().filename()] = ReadFile(e.path());
  }
  Result r;
  {
    LockHolder lock(d / "inuse.doc");
    // missing.doc is named directly but does not exist, which gives "not found".
    r = Cfshrink({"--json", d.string(), (d / "missing.doc").string()});
  }
  // Any file passed over makes the exit code 1.
  EXPECT_EQ(r.code, 1);
  const auto rows = Rows(r.out, d);
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"good.doc", {"shrunk", ""}},
      {"minimal.doc", {"minimal", ""}},
      {"text.doc", {"passed-over", "not a compound file"}},
      {"damaged.doc", {"passed-over", "damaged"}},
      {"readonly.doc", {"passed-over", "read-only"}},
      {"inuse.doc", {"passed-over", "in use"}},
      {"notemp.doc", {"passed-over", "cannot create temporary file"}},
      {"missing.doc", {"passed-over", "not found"}},
  };
  ASSERT_EQ(rows.size(), expected.size()) << r.out;
  for (const auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rows.count(name), 1u);
    EXPECT_EQ(rows.at(name).status, want.first);
    EXPECT_EQ(rows.at(name).reason, want.second);
    if (want.first != "shrunk" && before.count(name)) {
      EXPECT_EQ(ReadFile(d / name), before[name]) << "a file passed over was changed";
    }
  }

  // Only documents that shrink or are minimal: 0, and the human summary.
  Scratch clean;
  CopyIn(Corpus(kShrinkable), clean.path() / "a.doc");
  // The upper-case extension is expected to match the default *.doc, since patterns match
  // case-insensitively.
  CopyIn(Corpus(kMinimal), clean.path() / "b.DOC");
  const Result ok = Cfshrink({clean.path().string()});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.err, "");  // no progress bar without a terminal
  // Labels are padded to 17 columns, hence the ten spaces after "Shrunk:".
  EXPECT_NE(ok.out.find("Shrunk:          1 file\n"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("Already minimal: 1 file\n"), std::string::npos) << ok.out;

  // The human run names each file passed over on stderr.
  const Result human = Cfshrink({"-q", d.string()});
  EXPECT_EQ(human.code, 1);
  EXPECT_EQ(human.out, "");
  EXPECT_NE(human.err.find("text.doc: passed over: not a compound file\n"), std::string::npos)
      << human.err;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-j", "0", d.string()}, {"--bogus", d.string()}}) {
    const Result usage = Cfshrink(args);
    EXPECT_EQ(usage.code, 2) << testing::PrintToString(args);
    EXPECT_NE(usage.err.find("Try 'cfshrink --help'"), std::string::npos) << usage.err;
  }
  const Result version = Cfshrink({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "cfshrink 2.0.0\n");
}

// Reaches the same files many ways: the directory twice, the subdirectory again, a symlink, a hard
// link and three overlapping patterns. Each file must be reported once.
TEST(Cfshrink, EachFileOnceHoweverOftenItIsReached) {
  Scratch dir;
  const fs::path d = dir.path();
  CopyIn(Corpus(kShrinkable), d / "a.doc");
  CopyIn(Corpus(kShrinkable), d / "Sub" / "b.doc");
  fs::create_symlink(d / "a.doc", d / "link.doc");
  // hard.doc shares b.doc's data; only Sub/b.doc is expected in the report.
  fs::create_hard_link(d / "Sub" / "b.doc", d / "Sub" / "hard.doc");
  // A leftover temporary copy is some other file's scratch space, not a document.
  CopyIn(Corpus(kShrinkable), d / "a.doc.tmp");

  const Result r =
      Cfshrink({"--json", "-r", "-j", "4", "-p", "*.doc", "-p", "*.DOC", "-p", "*", d.string(),
                d.string(), (d / "link.doc").string(), (d / "Sub").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto rows = Rows(r.out, d);
  // Exactly two rows: link.doc, Sub/hard.doc and a.doc.tmp are not reported.
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows.at("a.doc").status, "shrunk");
  EXPECT_EQ(rows.at("Sub/b.doc").status, "shrunk");
  // The symlink must stay a symlink, not be replaced by a shrunk copy.
  EXPECT_TRUE(fs::is_symlink(d / "link.doc"));
  EXPECT_EQ(fs::file_size(d / "a.doc"), rows.at("a.doc").after);
}

TEST(Cfshrink, ProgressBarOnlyOnATerminal) {
  Scratch dir;
  for (int i = 0; i < 3; ++i)
    CopyIn(Corpus(kShrinkable), dir.path() / (std::to_string(i) + ".doc"));
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Only stderr goes to the pty slave, so cfshrink sees a terminal there while stdout stays a
  // file.
  const Result r = Cfshrink({dir.path().string()}, slave);
  ::close(slave);
  std::string tty;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) tty.append(buf, n);
  ::close(master);
  EXPECT_EQ(r.code, 0);
  // Three copies of the same shrinkable file together win 63.0 KiB, about 21 KiB each.
  EXPECT_NE(tty.find("3/3 files, 63.0 KiB won"), std::string::npos) << tty;
  // The bar is cleared before the summary.
  EXPECT_NE(tty.rfind("\r\033[K"), std::string::npos);
  // stdout holds no carriage return, so no bar text reached the summary.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

}  // namespace
