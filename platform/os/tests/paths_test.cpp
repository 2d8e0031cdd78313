// Windows paths on the host: drive and host forms, current directories per
// drive, and the paths that must fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"

namespace os::test {
namespace {

std::string Current(Services& s) {
  char buffer[8192];
  const DWORD n = s.GetCurrentDirectoryA(sizeof buffer, buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string("<failed>");
}

std::string ProcessDirectory() {
  char buffer[8192];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST_F(DrivesTest, HostAndDrivePathsRoundTrip) {
  MakeDir(tmp / "d/Briefe/2024");
  const struct {
    std::string drive;
    std::string host;
  } cases[] = {
      {"D:\\", tmp / "d"}, {"D:\\Briefe\\2024", tmp / "d/Briefe/2024"},
      {"C:\\", "/"},       {"C:\\usr\\share", "/usr/share"},
      {"H:\\", tmp / "h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s().HostPath(c.drive.c_str()), c.host);
    EXPECT_EQ(s().DrivePath(c.host.c_str()), c.drive);
  }
  // The root drive reaches into other mounts by their host path; the host
  // path comes back in the form of the drive that owns it.
  const std::string viaRoot = "C:" + std::string(tmp / "d/Briefe");
  std::string windows = viaRoot;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  EXPECT_EQ(s().HostPath(windows.c_str()), tmp / "d/Briefe");
  EXPECT_EQ(s().DrivePath((tmp / "d/Briefe").c_str()), "D:\\Briefe");
  // Doubled separators after a root read as one, "." and ".." apply, and
  // ".." never climbs above the root.
  EXPECT_EQ(s().HostPath("D:\\\\Briefe\\.\\2024\\..\\2024"), tmp / "d/Briefe/2024");
  EXPECT_EQ(s().HostPath("D:\\..\\..\\Briefe"), tmp / "d/Briefe");
  EXPECT_EQ(s().HostPath("d:/Briefe/2024"), tmp / "d/Briefe/2024");
  // A single leading slash is a host path.
  EXPECT_EQ(s().HostPath((tmp / "d/Briefe").c_str()), tmp / "d/Briefe");
}

TEST_F(DrivesTest, CurrentDirectoryIsKeptPerDrive) {
  MakeDir(tmp / "d/A/B");
  MakeDir(tmp / "e/X");
  ASSERT_TRUE(s().SetCurrentDirectoryA("D:\\A"));
  EXPECT_EQ(Current(s()), "D:\\A");
  EXPECT_EQ(ProcessDirectory(), tmp / "d/A");

  ASSERT_TRUE(s().SetCurrentDirectoryA("B"));  // relative to the current directory
  EXPECT_EQ(Current(s()), "D:\\A\\B");

  ASSERT_TRUE(s().SetCurrentDirectoryA("e:"));  // nothing kept for E: yet: its root
  EXPECT_EQ(Current(s()), "E:\\");
  ASSERT_TRUE(s().SetCurrentDirectoryA("X"));
  EXPECT_EQ(ProcessDirectory(), tmp / "e/X");

  ASSERT_TRUE(s().SetCurrentDirectoryA("D:"));  // back to what D: kept
  EXPECT_EQ(Current(s()), "D:\\A\\B");
  EXPECT_EQ(ProcessDirectory(), tmp / "d/A/B");
  EXPECT_EQ(s().HostPath("E:.."), tmp / "e");   // drive-relative, against E:\X
  EXPECT_EQ(s().HostPath("\\A"), tmp / "d/A");  // rooted on the current drive

  ASSERT_TRUE(s().SetCurrentDirectoryA("\\\\server\\share\\"));
  EXPECT_EQ(Current(s()), "\\\\server\\share\\");
  EXPECT_EQ(ProcessDirectory(), tmp / "f");

  // A failed change leaves both the kept and the process directory alone.
  ASSERT_TRUE(s().SetCurrentDirectoryA("D:\\A"));
  EXPECT_FALSE(s().SetCurrentDirectoryA("D:\\A\\missing"));
  EXPECT_EQ(s().GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(s().SetCurrentDirectoryA("D:\\missing\\deeper"));
  EXPECT_EQ(s().GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Current(s()), "D:\\A");
  EXPECT_EQ(ProcessDirectory(), tmp / "d/A");

  // A buffer too small gets the size it needs, zero included.
  char small[4];
  EXPECT_EQ(s().GetCurrentDirectoryA(sizeof small, small), 5u);
}

TEST_F(DrivesTest, BadPathsFailWithTheirCode) {
  WriteText(tmp / "d/file.doc", "x");
  ASSERT_EQ(::symlink((tmp / "d/gone").c_str(), (tmp / "d/dangling").c_str()), 0);
  const std::string tooLong = "D:\\" + std::string(4100, 'a');
  const std::string longName = "D:\\" + std::string(300, 'a');
  const struct {
    std::string path;
    DWORD error;
  } cases[] = {
      {"", ERROR_PATH_NOT_FOUND},
      {"Q:\\x", ERROR_PATH_NOT_FOUND},
      {"D:\\missing", ERROR_FILE_NOT_FOUND},
      {"D:\\missing\\x", ERROR_PATH_NOT_FOUND},
      {"D:\\file.doc\\x", ERROR_PATH_NOT_FOUND},
      {"D:\\dangling", ERROR_FILE_NOT_FOUND},
      {tooLong, ERROR_FILENAME_EXCED_RANGE},
      {longName, ERROR_FILENAME_EXCED_RANGE},
      {"\\\\nobody\\share\\x", ERROR_BAD_NETPATH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    EXPECT_EQ(s().GetFileAttributesA(c.path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(s().GetLastError(), c.error);
    EXPECT_EQ(s().CreateFileA(c.path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(s().SetCurrentDirectoryA(c.path.c_str()));
  }
  EXPECT_EQ(s().GetFileAttributesA(nullptr), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(s().GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(s().SetCurrentDirectoryA("D:\\file.doc"));
  EXPECT_EQ(s().GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
}  // namespace os::test
