/*
 * Hands out file indices from one shared atomic counter to up to jobs threads. Each thread writes
 * its outcome into the slot of a vector sized like files, so order is kept without sorting. A
 * parallel worked vector marks filled slots, and only those are gathered at the end, which is how
 * a stop leaves out files never begun.
 */
#include "cfshrink/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace cfshrink {

std::vector<FileOutcome> RunJobs(const std::vector<FileToShrink>& files, unsigned jobs,
                                 const FileWork& work, const FileDone& done,
                                 const StopRequested& stop) {
  std::vector<FileOutcome> outcomes(files.size());
  // char instead of bool, so each element is a separate object that different threads may write.
  std::vector<char> worked(files.size(), 0);
  std::atomic<std::size_t> next{0};
  std::mutex done_mu;
  auto worker = [&] {
    // next++ is atomic, so no two workers get the same index; an index past the end just ends that
    // worker.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      // Checked after taking an index, so the taken file is left unmarked and is not returned.
      if (stop && stop()) return;
      outcomes[i] = work(files[i]);
      worked[i] = 1;
      // done calls run one at a time under the mutex, so the callback needs no locking of its own.
      std::lock_guard lock(done_mu);
      if (done) done(outcomes[i]);
    }
  };
  // At least one thread and no more than there are files; with zero or one the work runs on the
  // calling thread.
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), files.size());
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    // The jthreads join when pool leaves this block, so every slot is final before the gather
    // below.
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  }  // joins

  std::vector<FileOutcome> result;
  result.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (worked[i]) result.push_back(std::move(outcomes[i]));
  }
  return result;
}

}  // namespace cfshrink
