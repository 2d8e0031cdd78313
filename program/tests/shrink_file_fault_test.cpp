// Nothing is lost: whatever fails or wherever a run stops, the document is
// its old self or its complete compacted copy, and keeps its date.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "library/include/cfpress.h"
#include "library/testing/compound_file_builder.h"
#include "platform/ui/exceptions.h"
#include "program/shrink_file.h"
#include "program/tests/fault_services.h"
#include "program/tests/test_files.h"

namespace qbatch {
namespace {

using namespace testing;

const std::time_t kWhen = LocalTime(2016, 2, 29, 23, 59, 59);

enum class State { kOld, kCompacted, kDamaged };

// A document, its original bytes and what a clean run makes of it.
class Document {
 public:
  explicit Document(const std::string& source) : original_(ReadBytes(source)) {
    Reset();
    ShrinkFile(path_);
    compacted_ = ReadBytes(path_);
  }

  const std::string& path() const { return path_; }
  std::string tmp() const { return path_ + ".tmp"; }
  std::size_t compactedSize() const { return compacted_.size(); }

  // Puts the old document back, with no copy beside it.
  void Reset() {
    std::remove(tmp().c_str());
    WriteBytes(path_, original_);
    SetLastWrite(path_, kWhen);
  }

  State Check() const { return Judge(path_); }
  // A copy beside the document is complete when it holds the whole tree.
  bool TmpComplete() const { return Judge(tmp()) == State::kCompacted; }
  bool DateKept() const { return std::abs(LastWrite(path_) - kWhen) <= 1; }

 private:
  State Judge(const std::string& path) const {
    if (!Exists(path)) return State::kDamaged;
    const std::string bytes = ReadBytes(path);
    if (bytes == original_) return State::kOld;
    if (bytes == compacted_) return State::kCompacted;
    // Another run may lay the tree out differently; the reader decides.
    WriteBytes(dir_ / "original.doc", original_);
    return bytes.size() < original_.size() && SameTree(path, dir_ / "original.doc")
               ? State::kCompacted
               : State::kDamaged;
  }

  TempDir dir_;
  std::string path_ = dir_ / "letter.doc";
  std::string original_;
  std::string compacted_;
};

// The watched calls of a clean run, in order.
std::vector<Op> CleanTrace(Document& doc) {
  doc.Reset();
  FaultServices probe(os::services());
  os::ScopedServices use(probe);
  ShrinkFile(doc.path());
  return probe.Trace();
}

bool IsAgeQuery(Op op) {
  return op == Op::FindFirstFileA || op == Op::FindNextFileA || op == Op::FileTimeToLocalFileTime ||
         op == Op::FileTimeToDosDateTime;
}

TEST(ShrinkFileFaults, EveryFailingCallLeavesTheDocumentWhole) {
  Document doc(CorpusDocument());
  const std::vector<Op> trace = CleanTrace(doc);
  ASSERT_GE(trace.size(), 10u);
  int lastOpen = 0;
  for (Op op : trace) lastOpen += op == Op::CreateFileA;

  std::vector<int> seen(kOpCount, 0);
  for (Op op : trace) {
    const int n = ++seen[static_cast<int>(op)];
    SCOPED_TRACE(std::string(OpName(op)) + " #" + std::to_string(n) + " fails");
    doc.Reset();
    bool raised = false;
    {
      FaultServices faults(os::services());
      os::ScopedServices use(faults);
      faults.FailNth(op, n);
      try {
        EXPECT_EQ(ShrinkFile(doc.path()), crOk);
      } catch (const ui::EFOpenError&) {
        raised = true;
      }
    }
    // Only the final exclusive open raises; nothing else is reported.
    EXPECT_EQ(raised, op == Op::CreateFileA && n == lastOpen);
    if (op == Op::CopyFileA) {
      EXPECT_EQ(doc.Check(), State::kOld);
      EXPECT_TRUE(doc.TmpComplete());
    } else {
      EXPECT_EQ(doc.Check(), State::kCompacted);
      if (op != Op::DeleteFileA) {
        EXPECT_FALSE(Exists(doc.tmp()));
      }
    }
    // Without its age the run cannot know the date; every other fault keeps it.
    if (!IsAgeQuery(op)) {
      EXPECT_TRUE(doc.DateKept());
    }
  }
}

TEST(ShrinkFileFaults, StoppedBeforeAnyCallTheDocumentIsOldOrNewWithItsDate) {
  Document doc(CorpusDocument());
  const std::size_t calls = CleanTrace(doc).size();
  int compacted = 0;
  for (std::size_t k = 1; k <= calls + 1; ++k) {
    SCOPED_TRACE("stopped before watched call " + std::to_string(k));
    doc.Reset();
    {
      FaultServices faults(os::services());
      os::ScopedServices use(faults);
      faults.InterruptBefore(static_cast<int>(k));
      try {
        ShrinkFile(doc.path());
      } catch (const Interrupted&) {
      }
    }
    const State state = doc.Check();
    EXPECT_NE(state, State::kDamaged);
    compacted += state == State::kCompacted;
    // The copy that replaces carries the date given to it beforehand, so
    // no stop between the copy back and the restore loses it.
    EXPECT_TRUE(doc.DateKept());
    if (Exists(doc.tmp())) {
      EXPECT_TRUE(doc.TmpComplete());
    }
  }
  EXPECT_GT(compacted, 0);
}

// Runs ShrinkFile in a child process; returns its exit status (the result
// code folded into 8 bits, 200 for EFOpenError) or the signal that ended it.
struct ChildRun {
  pid_t pid;
  int Wait() const {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
};

template <typename Prepare>
ChildRun StartShrink(const std::string& path, Prepare prepare) {
  const pid_t pid = fork();
  if (pid == 0) {
    prepare();
    int status;
    try {
      status = ShrinkFile(path) & 0xFF;
    } catch (const ui::EFOpenError&) {
      status = 200;
    }
    _exit(status);
  }
  return {pid};
}

TEST(ShrinkFileFaults, KilledAtAnyMomentTheDocumentIsOldOrNewWithItsDate) {
  TempDir dir;
  // 2 MiB of streams behind 1 MiB of freed sectors, so a run takes a while.
  using cfpress::testing::Entry;
  const std::string source = dir / "big.doc";
  ASSERT_TRUE(cfpress::testing::WriteCompoundFile(
      source,
      Entry::Storage(u"", {Entry::PatternStream(u"WordDocument", 1 << 20, 1),
                           Entry::PatternStream(u"1Table", 300000, 2),
                           Entry::Storage(u"ObjectPool", {Entry::PatternStream(u"Data", 1 << 20, 3),
                                                          Entry::Stream(u"small", "x")})}),
      {.major_version = 3, .free_sectors = 2048}));
  Document doc(source);
  ASSERT_LT(doc.compactedSize(), ReadBytes(source).size());

  doc.Reset();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(StartShrink(doc.path(), [] {}).Wait(), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "a whole run took %lld us\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));

  constexpr int kRuns = 12;
  int old = 0, compacted = 0;
  for (int i = 0; i < kRuns; ++i) {
    doc.Reset();
    const auto delay = took * i / (kRuns - 2);
    SCOPED_TRACE(
        "killed after " +
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
        " us");
    const ChildRun child = StartShrink(doc.path(), [] {});
    if (i < kRuns - 1) {
      std::this_thread::sleep_for(delay);
      kill(child.pid, SIGKILL);
    }
    child.Wait();
    const State state = doc.Check();
    ASSERT_NE(state, State::kDamaged);
    (state == State::kOld ? old : compacted)++;
    EXPECT_TRUE(doc.DateKept());
  }
  std::printf("killed runs: %d left the old document, %d the compacted one\n", old, compacted);
  EXPECT_GT(compacted, 0);
}

TEST(ShrinkFileFaults, FullDiskDuringTheCopyLeavesTheDocumentAndNoCopy) {
  Document doc(CorpusDocument());
  for (const rlim_t limit : {rlim_t{0}, rlim_t{512}, rlim_t{4096}, doc.compactedSize() - 1}) {
    SCOPED_TRACE("files limited to " + std::to_string(limit) + " bytes");
    doc.Reset();
    const int status = StartShrink(doc.path(), [limit] {
                         // Writes beyond the limit fail with EFBIG, as on a full disk.
                         signal(SIGXFSZ, SIG_IGN);
                         const rlimit r{limit, limit};
                         setrlimit(RLIMIT_FSIZE, &r);
                       }).Wait();
    EXPECT_TRUE(status == (crTargetCreateFailed & 0xFF) || status == (crCopyFailed & 0xFF))
        << status;
    EXPECT_EQ(doc.Check(), State::kOld);
    EXPECT_TRUE(doc.DateKept());
    EXPECT_FALSE(Exists(doc.tmp()));
  }
}

TEST(ShrinkFileFaults, ReadOnlyLeftoverCopyStopsTheRunBeforeItStarts) {
  Document doc(CorpusDocument());
  doc.Reset();
  WriteBytes(doc.tmp(), "someone's file");
  chmod(doc.tmp().c_str(), 0444);
  EXPECT_EQ(ShrinkFile(doc.path()), crTargetCreateFailed);
  EXPECT_EQ(doc.Check(), State::kOld);
  EXPECT_TRUE(doc.DateKept());
}

}  // namespace
}  // namespace qbatch
