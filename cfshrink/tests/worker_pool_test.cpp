/*
 * Tests RunJobs with job counts from one to more than the number of files. It checks that every
 * file is worked on exactly once and that outcomes keep input order. It also checks that done runs
 * once per file on at most jobs threads. A second test checks that a stop request ends the taking
 * of new files and that only worked files are returned.
 */
#include "cfshrink/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace cfshrink {
namespace {

TEST(RunJobs, EveryFileOnceInOrderWhateverTheJobCount) {
  std::vector<FileToShrink> files;
  // Each file's size is its index, so the work function counts calls per file by indexing calls
  // with f.size.
  for (int i = 0; i < 200; ++i) files.push_back({"/f" + std::to_string(i), std::uint64_t(i)});
  for (unsigned jobs : {1u, 2u, 8u, 500u}) {
    // Atomic counters, since work runs concurrently on several threads.
    std::vector<std::atomic<int>> calls(files.size());
    std::set<std::thread::id> threads;
    std::size_t done = 0;
    auto outcomes = RunJobs(
        files, jobs,
        [&](const FileToShrink& f) {
          ++calls[f.size];
          return FileOutcome{f.path, Status::kShrunk, "", f.size, f.size / 2};
        },
        [&](const FileOutcome&) {
          // Serialised: a plain counter and set are safe here.
          ++done;
          threads.insert(std::this_thread::get_id());
        });
    ASSERT_EQ(outcomes.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(calls[i], 1) << "file " << i << " jobs " << jobs;
      EXPECT_EQ(outcomes[i].path, files[i].path);
    }
    EXPECT_EQ(done, files.size());
    EXPECT_LE(threads.size(), jobs);
  }
  // With no files no worker iteration happens, so work and done are never called and null
  // callbacks are accepted.
  EXPECT_TRUE(RunJobs({}, 4, nullptr, nullptr).empty());
}

}  // namespace
}  // namespace cfshrink

namespace cfshrink {
namespace {

TEST(RunJobs, AStopRequestStartsNoFurtherFileAndReturnsTheFilesWorkedOn) {
  std::vector<FileToShrink> files;
  for (int i = 0; i < 50; ++i) files.push_back({"/f" + std::to_string(i), 0});
  for (unsigned jobs : {1u, 3u}) {
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    auto outcomes = RunJobs(
        files, jobs,
        [&](const FileToShrink& f) {
          // The tenth start raises stop; workers that already passed their stop check still
          // finish, hence up to jobs-1 extra files.
          if (++started == 10) stop = true;
          return FileOutcome{f.path, Status::kShrunk, "", 2, 1};
        },
        nullptr, [&] { return stop.load(); });
    // Workers that had already taken a file finish it; none takes another.
    EXPECT_GE(started.load(), 10);
    EXPECT_LE(started.load(), 10 + static_cast<int>(jobs) - 1);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(started.load()));
    std::set<std::string> paths;
    for (const auto& o : outcomes) paths.insert(o.path);
    EXPECT_EQ(paths.size(), outcomes.size());
    // Unworked slots hold default outcomes with an empty path, so an empty path here would mean
    // one was returned.
    EXPECT_EQ(paths.count(""), 0u) << "a file never worked on was reported";
  }
}

}  // namespace
}  // namespace cfshrink
