/*
 * Turns the kernel's mount table into Windows-style drives. ParseMountInfo splits
 * /proc/self/mountinfo lines into Mount records and keeps one per mount point, in first-seen
 * order; ReadMountInfo then marks removable ones by probing sysfs. DriveTable drops mounts a user
 * would not browse, gives the root C: and the rest letters from D: in path order, and answers
 * lookups by letter, by host path or by backslash-separated remote name. The free functions derive
 * a mount's drive type, remote name and visible label for the services that use the table.
 */
#include "platform/os/mount_table.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace os::internal {
namespace {

constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
constexpr const char* kLabelDirectory = "/dev/disk/by-label";
// Six fixed leading fields, the "-" separator, file-system type, source and super options make ten
// words, so a shorter line cannot hold what the parser needs and is dropped early.
constexpr std::size_t kMountInfoFields = 10;  // through super options, without optional fields
// The separator search starts after the six fixed fields, so none of them can be taken for the "-"
// separator.
constexpr std::ptrdiff_t kFieldsBeforeOptional = 6;  // id, parent, dev, root, point, options

// True for `dir` itself or a path below it; the '/' check keeps "/mnt" from matching "/mntx". A
// `dir` of "/" matches only "/" itself, since the character after it is never '/', so callers
// handle the root on their own.
bool IsUnder(std::string_view path, std::string_view dir) {
  return path == dir ||
         (path.size() > dir.size() && path.substr(0, dir.size()) == dir && path[dir.size()] == '/');
}

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash and three octal digits, the first at most 3 so the value fits a
    // byte; "\040" gives 0*64 + 4*8 + 0 = 32, a space. A backslash not followed by that is copied
    // unchanged.
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      // Skips the three digits; the loop's own increment passes the backslash.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// udev escapes bytes of a label as \xHH in the link name.
std::string UnescapeLabel(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The i + 3 < size test keeps both hex digits in range; "\x20" gives 0x20 = 32, a space.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

// Canonical absolute path with links resolved, or "" when it cannot be resolved; two equal results
// mean the two names reach the same node.
std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Returns the unescaped name of the by-label link whose target resolves to the same node as
// `source`; "" for a source outside /dev, a missing label directory or no match.
std::string LabelOfDevice(const std::string& source) {
  if (source.rfind("/dev/", 0) != 0) return {};
  const std::string device = RealPath(source);
  if (device.empty()) return {};
  DIR* dir = ::opendir(kLabelDirectory);
  if (dir == nullptr) return {};
  std::string label;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (RealPath(std::string(kLabelDirectory) + "/" + e->d_name) == device) {
      label = UnescapeLabel(e->d_name);
      break;
    }
  }
  ::closedir(dir);
  return label;
}

// Resolves the device, e.g. a /dev/disk link to /dev/sdb1, then reads the kernel's removable flag
// under /sys/class/block for its last path component.
bool IsRemovableDevice(const std::string& source) {
  if (source.rfind("/dev/", 0) != 0) return false;
  const std::string device = RealPath(source);
  const auto slash = device.find_last_of('/');
  if (device.empty() || slash == std::string::npos) return false;
  // A partition's sysfs folder sits inside its disk's, which carries the flag.
  const std::string node = RealPath("/sys/class/block/" + device.substr(slash + 1));
  if (node.empty()) return false;
  // The device's own folder is tried before its parent's; the first file that yields a number
  // decides, and any value other than 1 counts as not removable.
  for (const std::string& file : {node + "/removable", node + "/../removable"}) {
    std::ifstream in(file);
    int flag = 0;
    if (in >> flag) return flag == 1;
  }
  return false;
}

bool IsRamFileSystem(std::string_view fsType) { return fsType == "tmpfs" || fsType == "ramfs"; }

// Whether a user would browse this mount as a drive.
bool IsBrowsable(const Mount& m) {
  const std::string_view p = m.mountPoint;
  // The root is always offered, whatever its type.
  if (p == "/") return true;
  // Kernel, device, runtime, boot and snap trees are hidden, except shared memory under /dev and
  // removable media under /run/media.
  const bool hiddenTree = (IsUnder(p, "/proc") || IsUnder(p, "/sys") ||
                           (IsUnder(p, "/dev") && !IsUnder(p, "/dev/shm")) ||
                           (IsUnder(p, "/run") && !IsUnder(p, "/run/media")) ||
                           IsUnder(p, "/boot") || IsUnder(p, "/snap"));
  if (hiddenTree) return false;
  if (m.removable || IsNetworkFileSystem(m.fsType)) return true;
  // A RAM file system counts only where a user keeps files; elsewhere it is hidden.
  if (IsRamFileSystem(m.fsType)) {
    return IsUnder(p, "/tmp") || IsUnder(p, "/dev/shm") || IsUnder(p, "/home") ||
           IsUnder(p, "/mnt") || IsUnder(p, "/media") || IsUnder(p, "/run/media");
  }
  // Any other mount counts only when backed by a /dev node, which leaves out file systems whose
  // source is a plain word.
  return m.source.rfind("/dev/", 0) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> SplitRemote(std::string_view remote) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : remote) {
    if (c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view text) {
  // The map lets a later line for a mount point replace an earlier one, while `order` keeps that
  // point at the place of its first line.
  std::map<std::string, Mount> byPoint;
  std::vector<std::string> order;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    // Whitespace splitting is sound because mountinfo writes spaces inside fields as octal
    // escapes.
    if (f.size() < kMountInfoFields) continue;
    // Optional fields of any number come before the separator.
    const auto dash = std::find(f.begin() + kFieldsBeforeOptional, f.end(), "-");
    // Needs the separator followed by at least the type and source.
    if (dash == f.end() || f.end() - dash < 3) continue;
    Mount m;
    // Field 4 is the mount point; the root within the file system (field 3) is not kept.
    m.mountPoint = Unescape(f[4]);
    m.fsType = Unescape(*(dash + 1));
    m.source = Unescape(*(dash + 2));
    // Only absolute mount points are kept; an empty one is dropped as well.
    if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
    if (!byPoint.count(m.mountPoint)) order.push_back(m.mountPoint);
    byPoint[m.mountPoint] = std::move(m);
  }
  std::vector<Mount> out;
  for (const auto& point : order) out.push_back(std::move(byPoint[point]));
  return out;
}

std::vector<Mount> ReadMountInfo() {
  // A missing or unreadable file yields empty text and so no mounts.
  std::ifstream in(kMountInfoPath);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Mount> mounts = ParseMountInfo(text.str());
  for (auto& m : mounts) {
    // Anything under /media or /run/media counts as removable even when sysfs says otherwise.
    m.removable = IsUnder(m.mountPoint, "/media") || IsUnder(m.mountPoint, "/run/media") ||
                  IsRemovableDevice(m.source);
  }
  return mounts;
}

bool IsNetworkFileSystem(std::string_view fsType) {
  return fsType == "cifs" || fsType == "smb3" || fsType == "smbfs" || fsType == "nfs" ||
         fsType == "nfs4" || fsType == "sshfs" || fsType == "fuse.sshfs";
}

UINT DriveTypeOf(const Mount& mount) {
  // The removable flag wins over type, so an iso9660 disc mounted under /media reports
  // DRIVE_REMOVABLE, not DRIVE_CDROM.
  if (mount.removable) return DRIVE_REMOVABLE;
  if (mount.fsType == "iso9660" || mount.fsType == "udf") return DRIVE_CDROM;
  if (IsNetworkFileSystem(mount.fsType)) return DRIVE_REMOTE;
  if (IsRamFileSystem(mount.fsType)) return DRIVE_RAMDISK;
  return DRIVE_FIXED;
}

std::string RemoteNameOf(const Mount& mount) {
  if (!IsNetworkFileSystem(mount.fsType)) return {};
  std::string_view s = mount.source;
  std::string host, path;
  if (s.rfind("//", 0) == 0) {  // cifs: //server/share
    s.remove_prefix(2);
    const auto slash = s.find('/');
    host = std::string(s.substr(0, slash));
    if (slash != std::string_view::npos) path = std::string(s.substr(slash + 1));
  } else {  // nfs server:/export, sshfs user@host:/path
    // A source without ':' gives no remote name.
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return {};
    host = std::string(s.substr(0, colon));
    const auto at = host.find('@');
    // A user part is dropped, so sshfs "me@host:/data" gives host "host".
    if (at != std::string::npos) host = host.substr(at + 1);
    path = std::string(s.substr(colon + 1));
  }
  // Sources such as "//" or ":/x" name no host and give no remote name.
  if (host.empty()) return {};
  // Slashes become backslashes and SplitRemote drops empty pieces, so "srv:/exports//x/" gives
  // \\srv\exports\x.
  std::replace(path.begin(), path.end(), '/', '\\');
  std::string remote = "\\\\" + host;
  for (const auto& part : SplitRemote(path)) remote += "\\" + part;
  return remote;
}

std::string VolumeLabelOf(const Mount& mount) {
  if (mount.label) return *mount.label;
  std::string label = LabelOfDevice(mount.source);
  // A root with no device label keeps ""; other mounts fall back to their mount point's path.
  if (!label.empty() || mount.mountPoint == "/") return label;
  return mount.mountPoint;
}

DriveTable::DriveTable(std::vector<Mount> mounts) {
  std::vector<Mount> others;
  for (auto& m : mounts) {
    while (m.mountPoint.size() > 1 && m.mountPoint.back() == '/') m.mountPoint.pop_back();
    // Mounts whose point is not currently a directory get no letter.
    if (!IsBrowsable(m) || !IsDirectory(m.mountPoint)) continue;
    if (m.mountPoint == "/") {
      drives_.push_back(Drive{kRootDrive, m, RemoteNameOf(m)});
    } else {
      others.push_back(std::move(m));
    }
  }
  // Letters follow byte order of the mount point, so "/media/b" gets D: before "/mnt/a".
  std::sort(others.begin(), others.end(),
            [](const Mount& a, const Mount& b) { return a.mountPoint < b.mountPoint; });
  char next = kFirstExtraDrive;
  for (auto& m : others) {
    // D: to Z: is 23 letters; mounts sorted after the 23rd get none.
    if (next > kLastDrive) break;
    std::string remote = RemoteNameOf(m);
    drives_.push_back(Drive{next++, std::move(m), std::move(remote)});
  }
}

DWORD DriveTable::LogicalDrives() const {
  DWORD mask = 0;
  // Bit 0 is A:, so the root alone gives 1 << 2 = 4.
  for (const auto& d : drives_) mask |= DWORD{1} << (d.letter - kFirstDrive);
  return mask;
}

const Drive* DriveTable::ByLetter(char letter) const {
  // Letters are stored upper case, so "d" finds D:.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& d : drives_) {
    if (d.letter == upper) return &d;
  }
  return nullptr;
}

const Drive* DriveTable::ForHostPath(std::string_view hostPath, std::string_view* rest) const {
  const Drive* best = nullptr;
  for (const auto& d : drives_) {
    // The root drive is let through here because IsUnder cannot match "/" against a longer path.
    if (!IsUnder(hostPath, d.mount.mountPoint) && d.mount.mountPoint != "/") continue;
    if (hostPath.empty() || hostPath[0] != '/') continue;
    // The longest mount point wins, so "/mnt/data/x" picks "/mnt/data" over "/"; on a tie the
    // first drive stays.
    if (best == nullptr || d.mount.mountPoint.size() > best->mount.mountPoint.size()) best = &d;
  }
  if (best != nullptr) {
    // Nothing is cut for the root; the slash loop then strips the leading '/' either way, so
    // "/etc/x" gives "etc/x". `rest` is left untouched when no drive holds the path.
    std::string_view r =
        hostPath.substr(best->mount.mountPoint == "/" ? 0 : best->mount.mountPoint.size());
    while (!r.empty() && r.front() == '/') r.remove_prefix(1);
    *rest = r;
  }
  return best;
}

const Drive* DriveTable::ForRemoteName(const std::vector<std::string>& components,
                                       std::size_t* used) const {
  const Drive* best = nullptr;
  std::size_t bestLength = 0;
  for (const auto& d : drives_) {
    if (d.remoteName.empty()) continue;
    const auto parts = SplitRemote(d.remoteName);
    // A remote name needs at least host and share; one longer than the request, or no longer than
    // the best match so far, cannot win, so the longest match remains.
    if (parts.size() < 2 || parts.size() > components.size() || parts.size() <= bestLength) {
      continue;
    }
    bool match = true;
    for (std::size_t i = 0; i < parts.size() && match; ++i) {
      match = EqualIgnoringAsciiCase(parts[i], components[i]);
    }
    if (match) best = &d, bestLength = parts.size();
  }
  *used = bestLength;
  // `used` is 0 when nothing matched.
  return best;
}

}  // namespace os::internal
