// The real services with faults on demand: a chosen call fails, or the run
// stops dead before a chosen call, as if the process had been killed there.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/os/testing/forwarding_services.h"

namespace qbatch::testing {

using os::testing::ForwardingServices;

// The calls that shrinking a file makes on its own (Compress has its own
// copy of the OS layer inside the library and is broken by other means).
enum class Op {
  FindFirstFileA,
  FindNextFileA,
  FindClose,
  FileTimeToLocalFileTime,
  FileTimeToDosDateTime,
  DeleteFileA,
  CopyFileA,
  CreateFileA,
  DosDateTimeToFileTime,
  LocalFileTimeToFileTime,
  SetFileTime,
  CloseHandle,
};
constexpr int kOpCount = static_cast<int>(Op::CloseHandle) + 1;
const char* OpName(Op op);

// Thrown before the call at which a run is to stop.
struct Interrupted {};

class FaultServices : public ForwardingServices {
 public:
  using ForwardingServices::ForwardingServices;
  // Closes what an interrupted run left open.
  ~FaultServices() override;

  // The n-th call (from 1) of `op` fails with `error`; a failing close
  // still releases the handle.
  void FailNth(Op op, int n, DWORD error = os::ERROR_ACCESS_DENIED);
  // Throws Interrupted before the n-th watched call (from 1), whatever it is.
  void InterruptBefore(int n) { interruptAt_ = n; }

  // The watched calls made so far, in order.
  const std::vector<Op>& Trace() const { return trace_; }

  HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) override;
  BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) override;
  BOOL FindClose(HANDLE find) override;
  BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) override;
  BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) override;
  BOOL DeleteFileA(const char* path) override;
  BOOL CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) override;
  HANDLE CreateFileA(const char* path, DWORD access, DWORD shareMode, DWORD disposition,
                     DWORD flagsAndAttributes) override;
  BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) override;
  BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) override;
  BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite) override;
  BOOL CloseHandle(HANDLE handle) override;

 private:
  // Records the call; throws Interrupted, or returns true when it is to fail
  // (the error is then already set).
  bool Enter(Op op);

  std::array<int, kOpCount> calls_{};
  std::array<int, kOpCount> failAt_{};
  std::array<DWORD, kOpCount> failError_{};
  int interruptAt_ = 0;
  std::vector<Op> trace_;
  std::set<HANDLE> openFiles_;
  std::set<HANDLE> openSearches_;
};

}  // namespace qbatch::testing
