// The progress bar on a terminal: files done of total, bytes won so far and
// the time left. Workers report from their own threads; drawing is
// serialised and limited to a few redraws a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace cfshrink {

// One line of at most `width` columns, without the leading carriage return.
// `elapsed_s` below one second, or nothing processed yet, gives no estimate.
std::string RenderProgress(std::size_t files_done, std::size_t files_total,
                           std::uint64_t bytes_done, std::uint64_t bytes_total,
                           std::uint64_t bytes_won, double elapsed_s, std::size_t width);

class Progress {
 public:
  // Draws on `out` only when `enabled` (the caller checks for a terminal).
  Progress(std::FILE* out, bool enabled, std::size_t files_total, std::uint64_t bytes_total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void FileDone(std::uint64_t before, std::uint64_t after);
  // Clears the bar so the report starts on a clean line.
  void Finish();

 private:
  void DrawLocked(bool force);

  std::FILE* out_;
  bool enabled_;
  std::size_t files_total_;
  std::uint64_t bytes_total_;
  std::mutex mu_;
  std::size_t files_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::uint64_t bytes_won_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};

}  // namespace cfshrink
