// libFuzzer target: arbitrary bytes as the source of a compaction. Whatever
// the input, the call gives one of the result codes, and a file that a
// successful compaction wrote compacts again to a file of the same size (it
// is sound, and already minimal).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cfpress.h"
#include "library/storage.h"

namespace {

std::string ScratchDir() {
  std::string dir = "/dev/shm/fuzz-compact-XXXXXX";
  if (access("/dev/shm", W_OK) != 0) dir = "/tmp/fuzz-compact-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  return dir;
}

bool WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (size > 0 && ok) {
    const ssize_t n = write(fd, data, size);
    ok = n > 0;
    if (ok) {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  return close(fd) == 0 && ok;
}

off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool IsResultCode(std::int32_t code) {
  return code == crOk || code == crSourceNotFound || code == crSourceNotStorage ||
         code == crSourceOpenFailed || code == crTargetCreateFailed || code == crCopyFailed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = ScratchDir();
  static const std::string input = dir + "/input.doc";
  static const std::string first = dir + "/first.doc";
  static const std::string second = dir + "/second.doc";
  if (!WriteAll(input, data, size)) std::abort();

  const std::int32_t code = cfpress::CompactStorage(input, first);
  if (!IsResultCode(code)) {
    std::fprintf(stderr, "code %d\n", code);
    std::abort();
  }
  if (code == crOk) {
    const std::int32_t again = cfpress::CompactStorage(first, second);
    if (again != crOk) {
      std::fprintf(stderr, "the output of a successful copy gives code %d\n", again);
      std::abort();
    }
    if (SizeOf(first) != SizeOf(second)) {
      std::fprintf(stderr, "copying the copy changes its size: %lld -> %lld\n",
                   static_cast<long long>(SizeOf(first)), static_cast<long long>(SizeOf(second)));
      std::abort();
    }
  }
  unlink(first.c_str());
  unlink(second.c_str());
  return 0;
}
