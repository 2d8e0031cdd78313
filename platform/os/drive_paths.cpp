/*
 * Turns Windows path strings into ResolvedPath values and maps those onto host paths. Resolve
 * picks the starting point from the form of the path (host path, UNC name, drive letter, or
 * relative to the current directory). Append then splits the rest into components, applying "."
 * and "..", and Finish joins those components onto the drive's mount point. FromHost works the
 * other way, asking the drive table which drive holds a host path. SetCurrent records the
 * directory that relative and drive-relative names later start from.
 */
#include "platform/os/drive_paths.h"

#include <cctype>

namespace os::internal {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void Push(std::vector<std::string>* components, std::string_view part) {
  // Empty parts from doubled separators and "." parts are dropped; ".." at the root is ignored, so
  // "C:\..\x" resolves to "C:\x".
  if (part.empty() || part == ".") return;
  if (part == "..") {
    if (!components->empty()) components->pop_back();
    return;
  }
  components->emplace_back(part);
}

}  // namespace

std::string ResolvedPath::Windows() const {
  if (kind == Kind::kHost) return host;
  std::string out = root;
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Components are joined by backslashes after the root, e.g. root "C:\" with {"A", "B"} gives
    // "C:\A\B".
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

std::string ResolvedPath::FinalName() const {
  return components.empty() ? std::string() : components.back();
}

DrivePaths::DrivePaths(DriveTable table, const CodePage& codePage)
    : table_(std::move(table)), codePage_(codePage) {}

ResolvedPath DrivePaths::DriveRoot(const Drive& drive) const {
  ResolvedPath p;
  p.kind = ResolvedPath::Kind::kDrive;
  p.drive = &drive;
  p.root = std::string(1, drive.letter) + ":\\";
  return p;
}

void DrivePaths::Append(ResolvedPath* path, std::string_view relative) const {
  std::size_t start = 0;
  for (std::size_t i = 0; i < relative.size();) {
    if (IsSeparator(relative[i])) {
      Push(&path->components, relative.substr(start, i - start));
      start = ++i;
    } else {
      // Steps over a whole character, so the trailing byte of a double-byte pair that equals '\\'
      // is not taken as a separator.
      i += codePage_.CharLength(relative, i);
    }
  }
  Push(&path->components, relative.substr(start));
}

void DrivePaths::Finish(ResolvedPath* path) const {
  if (path->kind == ResolvedPath::Kind::kHost) return;
  std::string host = path->drive->mount.mountPoint;
  for (const auto& c : path->components) {
    // Adds a slash only when the mount point does not already end with one, so mount point "/"
    // with {"a"} gives "/a", not "//a".
    if (host.empty() || host.back() != '/') host += '/';
    host += c;
  }
  path->host = std::move(host);
}

DWORD DrivePaths::Resolve(std::string_view path, ResolvedPath* out) const {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() > kMaxPathBytes) return ERROR_FILENAME_EXCED_RANGE;

  ResolvedPath p;
  // A single leading '/' marks a host path; two leading separators of either kind form a UNC name.
  if (path[0] == '/' && (path.size() == 1 || path[1] != '/')) {
    p = FromHost(path);
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    ResolvedPath names;
    // Every component after the two separators goes to the table, which reports in `used` how many
    // of them name the share; with "\\srv\share\a\b" and `used` 2, the components left are {"a",
    // "b"}.
    Append(&names, path.substr(2));
    std::size_t used = 0;
    const Drive* drive = table_.ForRemoteName(names.components, &used);
    if (drive == nullptr) return ERROR_BAD_NETPATH;
    p.kind = ResolvedPath::Kind::kUnc;
    p.drive = drive;
    p.root = drive->remoteName + "\\";
    p.components.assign(names.components.begin() + static_cast<std::ptrdiff_t>(used),
                        names.components.end());
  } else if (path.size() >= 2 && path[1] == ':' &&
             std::isalpha(static_cast<unsigned char>(path[0]))) {
    const Drive* drive = table_.ByLetter(path[0]);
    if (drive == nullptr) return ERROR_PATH_NOT_FOUND;
    const std::string_view rest = path.substr(2);
    // "D:\x" starts at the root, while "D:x" starts at the directory last made current on D
    // through SetCurrent, or at the root when there is none.
    if (!rest.empty() && IsSeparator(rest[0])) {
      p = DriveRoot(*drive);
    } else {
      const auto it = perDrive_.find(drive->letter);
      p = it != perDrive_.end() ? it->second : DriveRoot(*drive);
    }
    Append(&p, rest);
  } else {
    if (!current_) return ERROR_PATH_NOT_FOUND;
    p = *current_;
    // A current directory outside every drive gives no base for a Windows-relative name.
    if (p.kind == ResolvedPath::Kind::kHost) return ERROR_PATH_NOT_FOUND;
    // "\x" keeps the current drive or share but drops its components.
    if (IsSeparator(path[0])) p.components.clear();
    Append(&p, path);
  }
  Finish(&p);
  // Joining onto the mount point can push the host path past the limit even when the input path
  // fit.
  if (p.host.size() > kMaxPathBytes) return ERROR_FILENAME_EXCED_RANGE;
  *out = std::move(p);
  return ERROR_SUCCESS;
}

ResolvedPath DrivePaths::FromHost(std::string_view hostPath) const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs one past the end so that the final part is pushed too; repeated slashes produce
  // empty parts, which Push drops.
  for (std::size_t i = 0; i <= hostPath.size(); ++i) {
    if (i == hostPath.size() || hostPath[i] == '/') {
      Push(&parts, hostPath.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string normal;
  for (const auto& part : parts) normal += "/" + part;
  // "/" and a path made only of ".." both normalize to "/".
  if (normal.empty()) normal.push_back('/');

  std::string_view rest;
  const Drive* drive = table_.ForHostPath(normal, &rest);
  ResolvedPath p;
  if (drive == nullptr) {
    p.host = normal;
    return p;
  }
  p = DriveRoot(*drive);
  std::size_t s = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      Push(&p.components, rest.substr(s, i - s));
      s = i + 1;
    }
  }
  Finish(&p);
  return p;
}

void DrivePaths::SetCurrent(const ResolvedPath& path) {
  current_ = path;
  // Only drive paths update the per-drive table; a UNC or host path changes current_ alone.
  if (path.kind == ResolvedPath::Kind::kDrive) perDrive_[path.drive->letter] = path;
}

}  // namespace os::internal
