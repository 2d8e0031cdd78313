// What became of one file, and the figures of a whole run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cfshrink {

enum class Status {
  kShrunk,      // replaced by a smaller compacted copy (dry run: would be)
  kMinimal,     // the compacted copy would not be smaller; the file was left alone
  kPassedOver,  // not touched; `reason` says why
};

// Reasons for passing a file over, as users read them.
inline constexpr char kReasonNotCompound[] = "not a compound file";
inline constexpr char kReasonDamaged[] = "damaged";
inline constexpr char kReasonReadOnly[] = "read-only";
inline constexpr char kReasonInUse[] = "in use";
inline constexpr char kReasonVanished[] = "vanished";
inline constexpr char kReasonNoTemporary[] = "cannot create temporary file";
inline constexpr char kReasonNotReplaced[] = "cannot replace file";
inline constexpr char kReasonNotFound[] = "not found";
inline constexpr char kReasonNotRegular[] = "not a regular file";

struct FileOutcome {
  std::string path;
  Status status = Status::kPassedOver;
  std::string reason;  // only for kPassedOver
  std::uint64_t before = 0;
  std::uint64_t after = 0;  // equals `before` unless the file was (or would be) shrunk
};

struct Totals {
  std::size_t shrunk = 0;
  std::size_t minimal = 0;
  std::size_t passed_over = 0;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
};

Totals Summarise(const std::vector<FileOutcome>& outcomes);

// 0 when every file was shrunk or already minimal, 1 when any was passed over.
int ExitCode(const std::vector<FileOutcome>& outcomes);

const char* StatusName(Status s);

}  // namespace cfshrink
