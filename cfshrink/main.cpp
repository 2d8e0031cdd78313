// cfshrink: shrinks compound documents in place from the command line, with
// the same per-file work and walk as the window.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "cfshrink/file_set.h"
#include "cfshrink/json.h"
#include "cfshrink/options.h"
#include "cfshrink/outcome.h"
#include "cfshrink/progress.h"
#include "cfshrink/report.h"
#include "cfshrink/shrink_one.h"
#include "cfshrink/worker_pool.h"

namespace {

// A bad command line gives 2. A thrown exception or a failed flush of stdout gives 1. An interrupt
// gives 130, which is 128 plus the signal number of SIGINT.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr int kExitInterrupted = 130;

// The signal handler stores to this flag, and the jobs' stop check reads it. A lock-free atomic is
// the kind a handler may store to.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) { interrupted = true; }

// Ctrl-C, a hang-up or a polite kill lets the files under way finish, so no
// temporary copy is left behind; a second one ends the process at once.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // SA_RESETHAND restores the default action after the first signal, so a second signal ends the
  // process at once.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cfshrink::CommandLine cl =
      cfshrink::ParseCommandLine(args, std::thread::hardware_concurrency());
  switch (cl.action) {
    case cfshrink::Action::kUsageError:
      std::fprintf(stderr, "cfshrink: %s\nTry 'cfshrink --help' for more information.\n",
                   cl.error.c_str());
      return kExitUsage;
    case cfshrink::Action::kHelp:
      std::fputs(cfshrink::UsageText().c_str(), stdout);
      return 0;
    case cfshrink::Action::kVersion:
      std::fputs(cfshrink::VersionText().c_str(), stdout);
      return 0;
    case cfshrink::Action::kRun:
      break;
  }
  const cfshrink::Options& o = cl.options;

  cfshrink::FileSet set = cfshrink::CollectFiles(o);
  std::uint64_t total_bytes = 0;
  for (const auto& f : set.files) total_bytes += f.size;

  // Handlers are installed only after collection, so an interrupt during the walk still ends the
  // process immediately.
  CatchInterrupts();
  cfshrink::Progress progress(stderr, !o.quiet && ::isatty(STDERR_FILENO), set.files.size(),
                              total_bytes);
  // RunJobs polls the last callback. After an interrupt, outcomes holds only the files that were
  // handled, so its size can be below set.files.size().
  std::vector<cfshrink::FileOutcome> outcomes = cfshrink::RunJobs(
      set.files, o.jobs,
      [&o](const cfshrink::FileToShrink& f) { return cfshrink::ShrinkOne(f, o.dry_run); },
      [&progress](const cfshrink::FileOutcome& f) { progress.FileDone(f.before, f.after); },
      [] { return interrupted.load(); });
  progress.Finish();
  if (interrupted) {
    std::fprintf(stderr, "cfshrink: interrupted after %zu of %zu files\n", outcomes.size(),
                 set.files.size());
  }

  // Passed-over entries join the results after the jobs. Everything is then sorted by path, so the
  // report order does not depend on which job finished first.
  outcomes.insert(outcomes.end(), set.passed_over.begin(), set.passed_over.end());
  std::sort(outcomes.begin(), outcomes.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  if (o.json) {
    std::fputs(cfshrink::JsonReport(outcomes).c_str(), stdout);
  } else {
    std::fputs(cfshrink::PassedOverLines(outcomes).c_str(), stderr);
    if (!o.quiet) std::fputs(cfshrink::Summary(outcomes, o.dry_run).c_str(), stdout);
  }
  // A write error on stdout, such as a full disk or a closed pipe, shows up here. The report is
  // then incomplete, so the run fails even if every file shrank.
  if (std::fflush(stdout) != 0) {
    std::perror("cfshrink: stdout");
    return kExitFailure;
  }
  // An interrupt takes precedence over the exit code computed from the outcomes.
  return interrupted ? kExitInterrupted : cfshrink::ExitCode(outcomes);
}

}  // namespace

int main(int argc, char** argv) {
  // Any std::exception that escapes Run is printed with the program's prefix and gives exit code
  // 1.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cfshrink: %s\n", e.what());
    return kExitFailure;
  }
}
