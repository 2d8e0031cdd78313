// Files: attributes, read-only and regular-only opens, exclusive opens
// across processes, deletes, times, and the copy that replaces a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/os/dos_time.h"
#include "test_support.h"

namespace os::test {
namespace {

// Open's defaults ask for read and write access with no sharing on an existing file, which is the
// exclusive open that the sharing tests below rely on.
class FilesTest : public DrivesTest {
 protected:
  HANDLE Open(const std::string& path, DWORD access = GENERIC_READ | GENERIC_WRITE, DWORD share = 0,
              DWORD disposition = OPEN_EXISTING) {
    return s().CreateFileA(path.c_str(), access, share, disposition, FILE_ATTRIBUTE_NORMAL);
  }
};

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int InChild(Body body) {
  // The child leaves through _exit with body's result, so no atexit handlers or test-framework
  // teardown run a second time in the forked copy.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137
  // and can never be mistaken for a body result from 0 to 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A leading dot adds hidden, a mode without write permission adds read-only, regular files carry
// archive, directories carry directory without archive, and a FIFO reads as system.
TEST_F(FilesTest, Attributes) {
  WriteText(tmp / "d/plain.doc", "x");
  WriteText(tmp / "d/.hidden.doc", "x");
  WriteText(tmp / "d/locked.doc", "x");
  ::chmod((tmp / "d/locked.doc").c_str(), 0444);
  MakeDir(tmp / "d/dir.doc");
  MakeDir(tmp / "d/.config");
  ::mkfifo((tmp / "d/pipe.doc").c_str(), 0644);
  const struct {
    const char* path;
    DWORD attributes;
  } cases[] = {
      {"D:\\plain.doc", FILE_ATTRIBUTE_ARCHIVE},
      {"D:\\.hidden.doc", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {"D:\\locked.doc", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {"D:\\dir.doc", FILE_ATTRIBUTE_DIRECTORY},
      {"D:\\.config", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
      {"D:\\pipe.doc", FILE_ATTRIBUTE_SYSTEM},
      {"D:\\", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& c : cases) EXPECT_EQ(s().GetFileAttributesA(c.path), c.attributes) << c.path;
}

// With mode 0444, every write, truncate, delete or copy onto the file is refused with
// ERROR_ACCESS_DENIED, and its contents stay as they were. A plain read open still succeeds.
TEST_F(FilesTest, ReadOnlyFilesRefuseWritingEvenToRoot) {
  WriteText(tmp / "d/locked.doc", "keep");
  ::chmod((tmp / "d/locked.doc").c_str(), 0444);
  WriteText(tmp / "d/new.doc", "new");
  const struct {
    DWORD access;
    DWORD disposition;
  } refused[] = {
      {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
      {GENERIC_WRITE, OPEN_EXISTING},
      {GENERIC_WRITE, CREATE_ALWAYS},
      {GENERIC_READ, CREATE_ALWAYS},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Open("D:\\locked.doc", c.access, 0, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(s().DeleteFileA("D:\\locked.doc"));
  EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(s().CopyFileA("D:\\new.doc", "D:\\locked.doc", 0));
  EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadText(tmp / "d/locked.doc"), "keep");

  HANDLE h = Open("D:\\locked.doc", GENERIC_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(s().CloseHandle(h));
}

// An ordinary open of a FIFO would wait for the other end. Because all three refusals must finish
// within two seconds, the check cannot depend on opening the FIFO. A directory and C:\dev\null,
// reached through the root mount, are refused in the same way.
TEST_F(FilesTest, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
  ASSERT_EQ(::mkfifo((tmp / "d/x.doc").c_str(), 0666), 0);
  MakeDir(tmp / "d/dir.doc");
  const auto start = std::chrono::steady_clock::now();
  for (DWORD access : {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE}) {
    EXPECT_EQ(Open("D:\\x.doc", access), INVALID_HANDLE_VALUE);
    EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Open("D:\\dir.doc"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("C:\\dev\\null"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_ACCESS_DENIED);
}

// The child opens the file exclusively, reports 'y' or 'n' through the ready pipe, and then blocks
// on the release pipe, so its handle stays open until the parent writes to release.
TEST_F(FilesTest, ExclusiveOpenAgainstAnotherProcess) {
  WriteText(tmp / "d/x.doc", "content");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    HANDLE h = Open("D:\\x.doc");
    const char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  // Every kind of open, and every change of the file, is refused meanwhile.
  EXPECT_EQ(Open("D:\\x.doc"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open("D:\\x.doc", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_SHARING_VIOLATION);
  // A truncating create is refused too; only the handle is checked here, not the error code.
  EXPECT_EQ(Open("D:\\x.doc", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(s().DeleteFileA("D:\\x.doc"));
  EXPECT_EQ(s().GetLastError(), ERROR_SHARING_VIOLATION);
  WriteText(tmp / "d/other.doc", "other");
  EXPECT_FALSE(s().CopyFileA("D:\\other.doc", "D:\\x.doc", 0));
  EXPECT_EQ(s().GetLastError(), ERROR_SHARING_VIOLATION);
  // After every refused attempt, the original contents must still be there.
  EXPECT_EQ(ReadText(tmp / "d/x.doc"), "content");

  (void)!::write(release[1], "x", 1);
  ::waitpid(child, nullptr, 0);
  // Once the child has exited its hold is gone, so the same exclusive open now succeeds in this
  // process.
  HANDLE h = Open("D:\\x.doc");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // ...and this process now keeps the child out in turn.
  EXPECT_EQ(InChild([&] {
              return Open("D:\\x.doc") == INVALID_HANDLE_VALUE &&
                             s().GetLastError() == ERROR_SHARING_VIOLATION
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_TRUE(s().CloseHandle(h));
  // A second close of the same handle fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(s().CloseHandle(h));
  EXPECT_EQ(s().GetLastError(), ERROR_INVALID_HANDLE);
}

// The lock comes from fcntl directly, outside these services. The zeroed l_start and l_len cover
// the whole file, and closing the only descriptor drops the open-file-description lock, after
// which the exclusive open succeeds.
TEST_F(FilesTest, ARecordLockOfAnotherProgramKeepsExclusiveOpensOut) {
  WriteText(tmp / "d/x.doc", "content");
  const int fd = ::open((tmp / "d/x.doc").c_str(), O_RDWR);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  EXPECT_EQ(Open("D:\\x.doc"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_SHARING_VIOLATION);
  ::close(fd);
  HANDLE h = Open("D:\\x.doc");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  s().CloseHandle(h);
}

// Ten bytes are written, then ReadFileAt at offset 6 asks for 16 and gets only the 4 that exist.
// Truncating at 4 leaves the position at end of file, where ReadFile succeeds with 0 bytes.
TEST_F(FilesTest, ReadWriteSeekAndTimes) {
  HANDLE h = Open("D:\\new.doc", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(s().WriteFile(h, "0123456789", 10, &n));
  EXPECT_EQ(n, 10u);
  char buffer[16] = {};
  ASSERT_TRUE(s().ReadFileAt(h, 6, buffer, 16, &n));
  EXPECT_EQ(std::string(buffer, n), "6789");
  std::int64_t position = -1;
  ASSERT_TRUE(s().SetFilePointerEx(h, 0, &position, FILE_CURRENT));
  EXPECT_EQ(position, 10);  // ReadFileAt left the position alone
  ASSERT_TRUE(s().SetFilePointerEx(h, 4, &position, FILE_BEGIN));
  ASSERT_TRUE(s().SetEndOfFile(h));
  std::int64_t size = 0;
  ASSERT_TRUE(s().GetFileSizeEx(h, &size));
  EXPECT_EQ(size, 4);
  ASSERT_TRUE(s().ReadFile(h, buffer, 16, &n));
  EXPECT_EQ(n, 0u);  // end of file is success with nothing read

  FILETIME written;
  ASSERT_TRUE(s().DosDateTimeToFileTime(0x5A2F, 0x6B5A, &written));  // 2025-01-15 13:26:52
  // access starts equal to written, so the later inequality also proves that GetFileTime really
  // overwrote it.
  FILETIME access = written, creation, got;
  ASSERT_TRUE(s().GetFileTime(h, &creation, nullptr, nullptr));
  ASSERT_TRUE(s().SetFileTime(h, nullptr, nullptr, &written));
  ASSERT_TRUE(s().GetFileTime(h, nullptr, &access, &got));
  EXPECT_EQ(internal::Ticks(got), internal::Ticks(written));
  EXPECT_NE(internal::Ticks(access), internal::Ticks(written));  // null leaves a time alone
  ASSERT_TRUE(s().CloseHandle(h));

  // CREATE_NEW on an existing file gives ERROR_FILE_EXISTS, and deleting the same file twice gives
  // ERROR_FILE_NOT_FOUND the second time.
  EXPECT_EQ(Open("D:\\new.doc", GENERIC_READ, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(s().GetLastError(), ERROR_FILE_EXISTS);
  ASSERT_TRUE(s().DeleteFileA("D:\\new.doc"));
  EXPECT_FALSE(s().DeleteFileA("D:\\new.doc"));
  EXPECT_EQ(s().GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The source is shorter than the old target, so any left-over tail of the old contents would show.
// The target's owner, group, mode and extended attribute must survive, and it must take the
// source's last-write time. UTIME_OMIT leaves the source's access time alone.
TEST_F(FilesTest, CopyReplacesKeepingOwnerModeAndAttributesWithTheSourcesTime) {
  WriteText(tmp / "d/x.doc.tmp", "compacted");
  WriteText(tmp / "d/x.doc", "the old, longer contents");
  const std::string target = tmp / "d/x.doc";
  ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const bool xattrs = ::setxattr(target.c_str(), "user.tag", "blue", 4, 0) == 0;
  const timespec sourceTimes[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (tmp / "d/x.doc.tmp").c_str(), sourceTimes, 0), 0);

  ASSERT_TRUE(s().CopyFileA("D:\\x.doc.tmp", "D:\\x.doc", 0));
  EXPECT_EQ(ReadText(target), "compacted");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  // The extended attribute is checked only when the file system accepted setxattr.
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.tag", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
  }
  // Nothing but the two files is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "d"), {}), 2);

  // failIfExists set with an existing target gives ERROR_FILE_EXISTS. A missing source gives
  // ERROR_FILE_NOT_FOUND, and a missing target folder gives ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(s().CopyFileA("D:\\x.doc.tmp", "D:\\x.doc", 1));
  EXPECT_EQ(s().GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(s().CopyFileA("D:\\missing", "D:\\x.doc", 0));
  EXPECT_EQ(s().GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(s().CopyFileA("D:\\x.doc.tmp", "D:\\no\\x.doc", 0));
  EXPECT_EQ(s().GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(s().CopyFileA("D:\\x.doc.tmp", "D:\\fresh.doc", 1));
  EXPECT_EQ(ReadText(tmp / "d/fresh.doc"), "compacted");
}

// The relative link real/x.doc is followed for writing: the file it names gets the new contents,
// and lstat shows that link.doc is still a link.
TEST_F(FilesTest, CopyOntoALinkReplacesTheFileItNamesAndKeepsTheLink) {
  MakeDir(tmp / "d/real");
  WriteText(tmp / "d/real/x.doc", "old");
  WriteText(tmp / "d/new", "new");
  ASSERT_EQ(::symlink("real/x.doc", (tmp / "d/link.doc").c_str()), 0);
  ASSERT_TRUE(s().CopyFileA("D:\\new", "D:\\link.doc", 0));
  struct stat st;
  ASSERT_EQ(::lstat((tmp / "d/link.doc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText(tmp / "d/real/x.doc"), "new");
}

// A copy that fails part-way (the file size limit stands in for a full
// disk) leaves the old target whole and no temporary file behind.
TEST_F(FilesTest, CopyThatFailsMidwayLeavesTheOldTarget) {
  // The source is 4 MiB (4 << 20), and the child may write at most 1 MiB. SIGXFSZ is ignored so
  // the oversized write fails instead of killing the child, and that failure must surface as
  // ERROR_DISK_FULL. Exit 1 means the copy wrongly succeeded, and exit 2 means a different error.
  const std::string big(4 << 20, 'n');
  WriteText(tmp / "d/big.tmp", big);
  WriteText(tmp / "d/x.doc", "old contents");
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (s().CopyFileA("D:\\big.tmp", "D:\\x.doc", 0)) return 1;
    return s().GetLastError() == ERROR_DISK_FULL ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(tmp / "d/x.doc"), "old contents");
  // Only big.tmp and x.doc are left, so no partial temporary file remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "d"), {}), 2);

  // The size limit was set only in the child, so here the same copy succeeds and carries over all
  // 4 MiB.
  ASSERT_TRUE(s().CopyFileA("D:\\big.tmp", "D:\\x.doc", 0));
  EXPECT_EQ(ReadText(tmp / "d/x.doc"), big);
}

}  // namespace
}  // namespace os::test
