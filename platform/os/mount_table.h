// Mounted volumes as drives: which mounts a user would browse get letters,
// and what kind of drive each one is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/services.h"

namespace os {

struct Mount {
  std::string mountPoint;  // absolute host path
  std::string fsType;      // as the kernel names it: "ext4", "vfat", "cifs", "fuse.sshfs"
  std::string source;      // "/dev/sdb1", "//server/share", "server:/export"
  // The file system's own label; unset means look it up by the source device.
  std::optional<std::string> label;
  bool removable = false;
};

}  // namespace os

namespace os::internal {

constexpr char kFirstDrive = 'A';
constexpr char kRootDrive = 'C';
constexpr char kFirstExtraDrive = 'D';
constexpr char kLastDrive = 'Z';

// Lines of /proc/self/mountinfo (proc(5)); a line that does not parse is
// skipped, and a later mount on the same point hides an earlier one.
std::vector<Mount> ParseMountInfo(std::string_view text);
// The running system's table, with removable devices marked.
std::vector<Mount> ReadMountInfo();

bool IsNetworkFileSystem(std::string_view fsType);
UINT DriveTypeOf(const Mount& mount);
// "\\server\share" for a network mount, else "".
std::string RemoteNameOf(const Mount& mount);
// The label a user sees: the file system's own, else the mount point's path
// (nothing for the root).
std::string VolumeLabelOf(const Mount& mount);

struct Drive {
  char letter;
  Mount mount;
  std::string remoteName;
};

class DriveTable {
 public:
  // The root gets C:, every other mount a user would browse the next free
  // letter from D: in the order of its mount point's path.
  explicit DriveTable(std::vector<Mount> mounts);

  DWORD LogicalDrives() const;
  const Drive* ByLetter(char letter) const;  // either case
  // The lettered mount with the longest mount point that holds `hostPath`
  // (normalised, absolute); `rest` receives the remainder without a leading '/'.
  const Drive* ForHostPath(std::string_view hostPath, std::string_view* rest) const;
  // The network mount whose remote name's components begin `components`
  // (compared ignoring ASCII case); `used` receives how many they are.
  const Drive* ForRemoteName(const std::vector<std::string>& components, std::size_t* used) const;

 private:
  std::vector<Drive> drives_;
};

}  // namespace os::internal
