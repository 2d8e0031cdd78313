#include "cfshrink/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace cfshrink {

std::vector<FileOutcome> RunJobs(const std::vector<FileToShrink>& files, unsigned jobs,
                                 const FileWork& work, const FileDone& done) {
  std::vector<FileOutcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  std::mutex done_mu;
  auto worker = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      outcomes[i] = work(files[i]);
      std::lock_guard lock(done_mu);
      if (done) done(outcomes[i]);
    }
  };
  const std::size_t threads = std::min<std::size_t>(std::max(jobs, 1u), files.size());
  if (threads <= 1) {
    worker();
    return outcomes;
  }
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  pool.clear();  // joins
  return outcomes;
}

}  // namespace cfshrink
