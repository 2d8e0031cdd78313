// Windows paths on the host: "C:\dir\x", "\\server\share\x", drive-relative
// "D:x", rooted "\x" and relative names, resolved against the current
// directory kept per drive, and mapped onto host paths through the drives.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/code_page.h"
#include "platform/os/mount_table.h"

namespace os::internal {

// Longest path, in bytes, that the services hand to the host (PATH_MAX - 1).
constexpr std::size_t kMaxPathBytes = 4095;

struct ResolvedPath {
  enum class Kind { kDrive, kUnc, kHost };

  Kind kind = Kind::kHost;
  const Drive* drive = nullptr;  // null only for a host path outside every drive
  std::string root;              // "C:\" or "\\server\share\"; "" for kHost
  std::vector<std::string> components;
  std::string host;  // the path on the host

  bool IsRoot() const { return components.empty(); }
  // Windows form: "C:\", "C:\A\B", "\\server\share\", "\\server\share\A";
  // the host path for kHost.
  std::string Windows() const;
  // The last component ("" at a root).
  std::string FinalName() const;
};

class DrivePaths {
 public:
  DrivePaths(DriveTable table, const CodePage& codePage);
  DrivePaths(const DrivePaths&) = delete;
  DrivePaths& operator=(const DrivePaths&) = delete;

  const DriveTable& table() const { return table_; }

  // ERROR_SUCCESS, or the code the Win32 call would fail with.
  DWORD Resolve(std::string_view path, ResolvedPath* out) const;
  // A host path in drive form (the lettered mount with the longest mount
  // point), or kHost when no drive holds it.
  ResolvedPath FromHost(std::string_view hostPath) const;

  const std::optional<ResolvedPath>& current() const { return current_; }
  // Makes `path` current, and the current directory of its drive.
  void SetCurrent(const ResolvedPath& path);

 private:
  ResolvedPath DriveRoot(const Drive& drive) const;
  // Appends Windows-form components (either separator; "." and ".."
  // applied, never above the root) to `path`.
  void Append(ResolvedPath* path, std::string_view relative) const;
  void Finish(ResolvedPath* path) const;

  DriveTable table_;
  const CodePage& codePage_;
  std::optional<ResolvedPath> current_;
  std::map<char, ResolvedPath> perDrive_;
};

}  // namespace os::internal
