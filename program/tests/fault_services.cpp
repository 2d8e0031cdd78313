/*
 * Wraps the inner services for tests. Each call is first recorded in the trace. It then throws
 * Interrupted when its position in the trace is the chosen one, or fails on the chosen nth call of
 * its kind with a chosen last error; a failing call does not reach the inner service, except the
 * two closing calls. Handles and searches opened through the wrapper are remembered, so the
 * destructor can close whichever ones the code under test left open.
 */
#include "program/tests/fault_services.h"

namespace qbatch::testing {

const char* OpName(Op op) {
  // The array is indexed by the Op value, so the names must stand in the order of the enum.
  static constexpr const char* kNames[kOpCount] = {"FindFirstFileA",
                                                   "FindNextFileA",
                                                   "FindClose",
                                                   "FileTimeToLocalFileTime",
                                                   "FileTimeToDosDateTime",
                                                   "DeleteFileA",
                                                   "CopyFileA",
                                                   "CreateFileA",
                                                   "DosDateTimeToFileTime",
                                                   "LocalFileTimeToFileTime",
                                                   "SetFileTime",
                                                   "CloseHandle"};
  return kNames[static_cast<int>(op)];
}

FaultServices::~FaultServices() {
  // These are closed through inner_ directly, so these closings neither enter the trace nor meet
  // injected failures.
  for (HANDLE h : openFiles_) inner_.CloseHandle(h);
  for (HANDLE h : openSearches_) inner_.FindClose(h);
}

void FaultServices::FailNth(Op op, int n, DWORD error) {
  // n counts from 1, and the call counter only rises, so the failure happens once, on that call
  // alone.
  failAt_[static_cast<int>(op)] = n;
  failError_[static_cast<int>(op)] = error;
}

bool FaultServices::Enter(Op op) {
  trace_.push_back(op);
  // interruptAt_ is a 1-based position in the whole trace. The call is recorded before the throw,
  // so the trace ends with the interrupted operation, which neither counts as a call nor reaches
  // the inner services.
  if (static_cast<int>(trace_.size()) == interruptAt_) throw Interrupted{};
  const int i = static_cast<int>(op);
  if (++calls_[i] != failAt_[i]) return false;
  // The error is set on the inner services so that a caller asking for the last error sees it as
  // it would after a real failure.
  inner_.SetLastError(failError_[i]);
  return true;
}

os::HANDLE FaultServices::FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (Enter(Op::FindFirstFileA)) return os::INVALID_HANDLE_VALUE;
  HANDLE h = inner_.FindFirstFileA(pattern, data);
  if (h != os::INVALID_HANDLE_VALUE) openSearches_.insert(h);
  return h;
}

os::BOOL FaultServices::FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (Enter(Op::FindNextFileA)) return false;
  return inner_.FindNextFileA(find, data);
}

os::BOOL FaultServices::FindClose(HANDLE find) {
  const bool fail = Enter(Op::FindClose);
  // A failing close still closes the real search and forgets it, so the destructor does not close
  // it a second time; only the result reports failure.
  openSearches_.erase(find);
  const BOOL closed = inner_.FindClose(find);
  return fail ? false : closed;
}

os::BOOL FaultServices::FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (Enter(Op::FileTimeToLocalFileTime)) return false;
  return inner_.FileTimeToLocalFileTime(utc, local);
}

os::BOOL FaultServices::FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) {
  if (Enter(Op::FileTimeToDosDateTime)) return false;
  return inner_.FileTimeToDosDateTime(time, dosDate, dosTime);
}

os::BOOL FaultServices::DeleteFileA(const char* path) {
  if (Enter(Op::DeleteFileA)) return false;
  return inner_.DeleteFileA(path);
}

os::BOOL FaultServices::CopyFileA(const char* existing, const char* newFile, BOOL failIfExists) {
  if (Enter(Op::CopyFileA)) return false;
  return inner_.CopyFileA(existing, newFile, failIfExists);
}

os::HANDLE FaultServices::CreateFileA(const char* path, DWORD access, DWORD shareMode,
                                      DWORD disposition, DWORD flagsAndAttributes) {
  if (Enter(Op::CreateFileA)) return os::INVALID_HANDLE_VALUE;
  HANDLE h = inner_.CreateFileA(path, access, shareMode, disposition, flagsAndAttributes);
  // Only handles that really opened are tracked.
  if (h != os::INVALID_HANDLE_VALUE) openFiles_.insert(h);
  return h;
}

os::BOOL FaultServices::DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* time) {
  if (Enter(Op::DosDateTimeToFileTime)) return false;
  return inner_.DosDateTimeToFileTime(dosDate, dosTime, time);
}

os::BOOL FaultServices::LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (Enter(Op::LocalFileTimeToFileTime)) return false;
  return inner_.LocalFileTimeToFileTime(local, utc);
}

os::BOOL FaultServices::SetFileTime(HANDLE file, const FILETIME* creation,
                                    const FILETIME* lastAccess, const FILETIME* lastWrite) {
  if (Enter(Op::SetFileTime)) return false;
  return inner_.SetFileTime(file, creation, lastAccess, lastWrite);
}

os::BOOL FaultServices::CloseHandle(HANDLE handle) {
  const bool fail = Enter(Op::CloseHandle);
  openFiles_.erase(handle);
  const BOOL closed = inner_.CloseHandle(handle);
  return fail ? false : closed;
}

}  // namespace qbatch::testing
