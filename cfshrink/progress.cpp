/*
 * Draws a one-line progress bar that workers update from their own threads. Each FileDone call
 * updates the counters under the mutex and redraws through DrawLocked, which throttles redraws to
 * one per kRedrawInterval unless forced. RenderProgress builds the text from plain numbers, apart
 * from any drawing. Finish goes last: it erases a drawn bar and turns off all further drawing.
 */
#include "cfshrink/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "cfshrink/report.h"

namespace cfshrink {
namespace {

constexpr std::size_t kBarCells = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::size_t TerminalWidth(std::FILE* out) {
  winsize ws{};
  // Falls back to 80 columns when `out` is not a terminal or reports a zero width.
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string FormatDuration(double seconds) {
  // Rounds to whole seconds: 3725.4 s gives "1:02:05" and 65 s gives "1:05".
  auto s = static_cast<unsigned long long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

std::string RenderProgress(std::size_t files_done, std::size_t files_total,
                           std::uint64_t bytes_done, std::uint64_t bytes_total,
                           std::uint64_t bytes_won, double elapsed_s, std::size_t width) {
  // The share goes by bytes where there are any: one large file takes longer
  // than many small ones.
  double share =
      bytes_total > 0   ? static_cast<double>(bytes_done) / static_cast<double>(bytes_total)
      : files_total > 0 ? static_cast<double>(files_done) / static_cast<double>(files_total)
                        : 1.0;
  // Capped so bytes_done above bytes_total cannot overfill the cells or make the estimate
  // negative.
  if (share > 1.0) share = 1.0;
  // Truncates, so 0.5 of 24 cells gives 12 '#' and 0.99 gives 23; the bar shows full only at a
  // share of 1.0.
  auto filled = static_cast<std::size_t>(share * kBarCells);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] ";
  line += std::to_string(files_done) + "/" + std::to_string(files_total) + " files, ";
  line += FormatBytes(bytes_won) + " won, ";
  if (elapsed_s >= 1.0 && share > 0.0) {
    // Linear estimate, remaining = elapsed / share - elapsed: 30 s at a share of 0.25 gives 120 -
    // 30 = 90 s, shown as "1:30".
    line += FormatDuration(elapsed_s / share - elapsed_s) + " left";
  } else {
    line += "--:-- left";
  }
  // Cut rather than wrapped, so the bar stays on a single line.
  if (line.size() > width) line.resize(width);
  return line;
}

Progress::Progress(std::FILE* out, bool enabled, std::size_t files_total, std::uint64_t bytes_total)
    : out_(out),
      enabled_(enabled),
      files_total_(files_total),
      bytes_total_(bytes_total),
      start_(std::chrono::steady_clock::now()) {
  std::lock_guard lock(mu_);
  // Forced so the empty bar appears at once, before any file finishes.
  DrawLocked(true);
}

void Progress::FileDone(std::uint64_t before, std::uint64_t after) {
  std::lock_guard lock(mu_);
  ++files_done_;
  bytes_done_ += before;
  if (before > after) bytes_won_ += before - after;
  // The last file forces a draw, so the final count shows even inside the throttle interval.
  DrawLocked(files_done_ == files_total_);
}

void Progress::Finish() {
  std::lock_guard lock(mu_);
  if (enabled_ && drawn_) {
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
  }
  enabled_ = false;
}

void Progress::DrawLocked(bool force) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // drawn_ makes the first draw unconditional, whatever last_draw_ holds.
  if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  drawn_ = true;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  // One column less than the terminal so the cursor never wraps.
  std::size_t width = TerminalWidth(out_);
  std::string line = RenderProgress(files_done_, files_total_, bytes_done_, bytes_total_,
                                    bytes_won_, elapsed, width > 1 ? width - 1 : width);
  // "\r" returns to column 0 and "\033[K" erases whatever a longer previous line left on the
  // right.
  std::fputs(("\r" + line + "\033[K").c_str(), out_);
  std::fflush(out_);
}

}  // namespace cfshrink
