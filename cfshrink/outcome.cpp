/*
 * Folds per-file outcomes into run totals, and derives the exit status and the status words used
 * in reports.
 */
#include "cfshrink/outcome.h"

namespace cfshrink {

Totals Summarise(const std::vector<FileOutcome>& outcomes) {
  Totals t;
  for (const FileOutcome& f : outcomes) {
    switch (f.status) {
      case Status::kShrunk:
        ++t.shrunk;
        break;
      case Status::kMinimal:
        ++t.minimal;
        break;
      case Status::kPassedOver:
        ++t.passed_over;
        break;
    }
    // Sizes are added for every status, so minimal and passed-over files also count toward both
    // totals.
    t.before += f.before;
    t.after += f.after;
  }
  return t;
}

int ExitCode(const std::vector<FileOutcome>& outcomes) {
  return Summarise(outcomes).passed_over == 0 ? 0 : 1;
}

const char* StatusName(Status s) {
  switch (s) {
    case Status::kShrunk:
      return "shrunk";
    case Status::kMinimal:
      return "minimal";
    case Status::kPassedOver:
      return "passed-over";
  }
  return "passed-over";
}

}  // namespace cfshrink
