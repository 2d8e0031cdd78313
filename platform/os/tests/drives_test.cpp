// Drives from mount tables: letters, kinds, labels, flags, network names.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/mount_table.h"
#include "test_support.h"

namespace os::test {
namespace {

// Of the six input lines, the one without the " - " separator and the one with no source after the
// type are dropped, which leaves four; the two mounts on /dev/shm then collapse into one, for
// three. The \040 escape is read as a space in both the mount point and the source.
TEST(MountInfo, ParsesFieldsSkipsBrokenLinesAndKeepsTheTopMount) {
  const auto mounts = internal::ParseMountInfo(
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "garbage line without the separator\n"
      "40 27 0:5 / /mnt/with\\040space rw shared:1 master:2 - cifs //srv/Share\\040A rw\n"
      "41 27 0:5 / /short - ext4\n"
      "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
      "30 25 0:27 / /dev/shm rw - tmpfs shm2 rw\n");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].mountPoint, "/");
  EXPECT_EQ(mounts[0].fsType, "ext4");
  EXPECT_EQ(mounts[0].source, "/dev/vda");
  EXPECT_EQ(mounts[1].mountPoint, "/mnt/with space");  // optional fields before "-"
  EXPECT_EQ(mounts[1].fsType, "cifs");
  EXPECT_EQ(mounts[1].source, "//srv/Share A");
  EXPECT_EQ(mounts[2].source, "shm2");  // the later mount hides the earlier
}

TEST(MountInfo, OnlyBrowsableMountsGetLettersInMountPointOrder) {
  TempDir tmp;
  for (const char* d : {"a", "b", "c", "z"}) MakeDir(tmp / d);
  // Nine mounts are given, but only the root, tmp/b, tmp/c and tmp/z get letters. The tmpfs at
  // tmp/c gets one while the tmpfs at /sys/fs/cgroup does not, so the file-system kind alone does
  // not decide. Listing tmp/z first shows that letters follow mount-point order, not input order.
  const internal::DriveTable table({
      {tmp / "z", "ext4", "/dev/sdz1", std::nullopt, false},
      {"/proc", "proc", "proc", std::nullopt, false},
      {"/sys/fs/cgroup", "tmpfs", "tmpfs", std::nullopt, false},
      {"/boot", "ext4", "/dev/sda1", std::nullopt, false},
      {tmp / "a", "overlay", "overlay", std::nullopt, false},  // not a device
      {tmp / "b", "nfs4", "srv:/export/home", std::nullopt, false},
      {tmp / "missing", "ext4", "/dev/sdq1", std::nullopt, false},  // no such folder
      RootMount(),
      {tmp / "c", "tmpfs", "tmpfs", std::nullopt, false},
  });
  // Bits 2 through 5 are C: through F:, so the mask is 0x3C.
  EXPECT_EQ(table.LogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
  EXPECT_EQ(table.ByLetter('c')->mount.mountPoint, "/");
  EXPECT_EQ(table.ByLetter('D')->mount.mountPoint, tmp / "b");
  // The nfs source "srv:/export/home" comes back in UNC form, with the host first and every slash
  // turned into a backslash.
  EXPECT_EQ(table.ByLetter('D')->remoteName, "\\\\srv\\export\\home");
  EXPECT_EQ(table.ByLetter('E')->mount.mountPoint, tmp / "c");
  EXPECT_EQ(table.ByLetter('F')->mount.mountPoint, tmp / "z");
  // Only four mounts qualify, so the letters stop at F: and G: has no entry.
  EXPECT_EQ(table.ByLetter('G'), nullptr);
}

// cifs and smb3 sources only have their slashes turned around, "host:path" sources become
// \\host\path, a "user@" prefix is dropped, and a local device gives an empty name.
TEST(MountInfo, NetworkNames) {
  const struct {
    const char* fsType;
    const char* source;
    const char* remote;
  } cases[] = {
      {"cifs", "//server/share", "\\\\server\\share"},
      {"smb3", "//server/share/sub", "\\\\server\\share\\sub"},
      {"nfs", "server:/export", "\\\\server\\export"},
      {"fuse.sshfs", "ana@host:/home/ana", "\\\\host\\home\\ana"},
      {"ext4", "/dev/sda1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(internal::RemoteNameOf(Mount{"/x", c.fsType, c.source, std::nullopt, false}),
              c.remote)
        << c.source;
  }
}

TEST_F(DrivesTest, TypesLabelsAndCaseFlags) {
  const struct {
    const char* root;
    UINT type;
    const char* label;
    DWORD flags;
  } cases[] = {
      {"C:\\", DRIVE_FIXED, "System", FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES},
      {"d:\\", DRIVE_FIXED, "Daten", FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES},
      {"E:\\", DRIVE_REMOVABLE, "STICK", FILE_CASE_PRESERVED_NAMES},
      {"F:\\", DRIVE_REMOTE, "", FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES},
      {"G:\\", DRIVE_CDROM, "CD", 0},
      {"H:\\", DRIVE_RAMDISK, "", FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES},
  };
  // 0xFC sets bits 2 through 7, which are C: through H:, one bit for each of the six cases.
  EXPECT_EQ(s().GetLogicalDrives(), 0xFCu);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(s().GetDriveTypeA(c.root), c.type);
    // The label starts as "x" and the flags as 99, so the checks prove that both are written over,
    // even when the expected label is empty.
    char label[MAX_PATH] = "x";
    DWORD maxLength = 0, flags = 99;
    ASSERT_TRUE(s().GetVolumeInformationA(c.root, label, MAX_PATH, nullptr, &maxLength, &flags,
                                          nullptr, 0));
    // Without a label of its own a volume shows where it is mounted.
    const std::string expected = *c.label ? c.label : s().HostPath(c.root);
    EXPECT_EQ(label, expected);
    EXPECT_EQ(flags, c.flags);
    EXPECT_GT(maxLength, 0u);
  }
  // Q: is outside the drive mask, and "C:\tmp" is not a bare root, so both give DRIVE_NO_ROOT_DIR.
  EXPECT_EQ(s().GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(s().GetDriveTypeA("C:\\tmp"), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(
      s().GetVolumeInformationA("Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
}

// Removing the folder behind D: makes the volume query fail with ERROR_NOT_READY, while the drive
// type is still reported as fixed.
TEST_F(DrivesTest, AVolumeThatCannotBeQueriedFailsLikeAnEmptyDrive) {
  std::filesystem::remove(tmp / "d");
  char label[MAX_PATH];
  DWORD flags;
  EXPECT_FALSE(
      s().GetVolumeInformationA("D:\\", label, MAX_PATH, nullptr, nullptr, &flags, nullptr, 0));
  EXPECT_EQ(s().GetLastError(), ERROR_NOT_READY);
  EXPECT_EQ(s().GetDriveTypeA("D:\\"), DRIVE_FIXED);
}

TEST_F(DrivesTest, MappedNetworkDrive) {
  char remote[MAX_PATH];
  DWORD length = MAX_PATH;
  // "\\server\share" is 14 characters. With room for only 3, the call returns ERROR_MORE_DATA and
  // sets length to 15, which is the text plus its NUL. The drive letter matches in either case.
  EXPECT_EQ(s().WNetGetConnectionA("F:", remote, &length), ERROR_SUCCESS);
  EXPECT_STREQ(remote, "\\\\server\\share");
  length = 3;
  EXPECT_EQ(s().WNetGetConnectionA("f:", remote, &length), ERROR_MORE_DATA);
  EXPECT_EQ(length, 15u);
  length = MAX_PATH;
  // D: is a local drive and Q: does not exist, yet both give the same ERROR_NOT_CONNECTED.
  EXPECT_EQ(s().WNetGetConnectionA("D:", remote, &length), ERROR_NOT_CONNECTED);
  EXPECT_EQ(s().WNetGetConnectionA("Q:", remote, &length), ERROR_NOT_CONNECTED);

  // The share's own path reaches the mounted files.
  WriteText(tmp / "f/x.doc", "x");
  // The server part is matched without regard to case, and the share path maps onto the host
  // folder mounted as F:.
  EXPECT_EQ(s().HostPath("\\\\SERVER\\share\\x.doc"), tmp / "f/x.doc");
  EXPECT_EQ(s().GetDriveTypeA("\\\\server\\share\\"), DRIVE_REMOTE);
  EXPECT_EQ(s().GetFileAttributesA("\\\\other\\share\\x.doc"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(s().GetLastError(), ERROR_BAD_NETPATH);
}

// Two separate instances share one setting: b's call returns the mode that a set, and a's last
// call returns the value b restored.
TEST(ErrorMode, IsOneValueForTheProcess) {
  PosixOptions options;
  options.mounts = std::vector<Mount>{RootMount()};
  PosixServices a(options), b(options);
  const UINT before = a.SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(b.SetErrorMode(before), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(a.SetErrorMode(before), before);
}

}  // namespace
}  // namespace os::test

namespace os::test {
namespace {

// The default services run on the machine's real mounts, with C: at "/". ScopedServices swaps in
// the replacement only for its scope and puts the machine services back when the scope ends.
TEST(MachineServices, RunOnTheRealMountsUntilReplaced) {
  Services& machine = services();
  EXPECT_NE(machine.GetLogicalDrives() & (1u << ('C' - 'A')), 0u);
  auto* posix = dynamic_cast<PosixServices*>(&machine);
  ASSERT_NE(posix, nullptr);
  EXPECT_EQ(posix->HostPath("C:\\usr\\lib"), "/usr/lib");

  PosixOptions options;
  options.mounts = std::vector<Mount>{};
  PosixServices replacement(options);
  {
    ScopedServices use(replacement);
    EXPECT_EQ(&services(), &replacement);
    // An empty mount list leaves no drive bits at all.
    EXPECT_EQ(services().GetLogicalDrives(), 0u);
  }
  EXPECT_EQ(&services(), &machine);
}

}  // namespace
}  // namespace os::test
