// Live handles of the services: a HANDLE is only ever looked up here, so a
// stale, foreign or twice-closed handle fails with ERROR_INVALID_HANDLE
// instead of touching freed memory.
#pragma once

#include <dirent.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/os/services.h"

namespace os::internal {

struct HandleObject {
  virtual ~HandleObject() = default;
};

struct OpenFile final : HandleObject {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() override;
  int fd;
};

struct DirectorySearch final : HandleObject {
  ~DirectorySearch() override;
  DIR* dir = nullptr;
  std::string pattern;
  int pendingDots = 0;  // "." and ".." still to report
  bool exactName = false;
};

class HandleTable {
 public:
  HANDLE Add(std::unique_ptr<HandleObject> object);
  // The object behind `handle` if it is one of type T, else null.
  template <typename T>
  T* Get(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : dynamic_cast<T*>(it->second.get());
  }
  // Takes the object out of the table; null for an unknown handle.
  std::unique_ptr<HandleObject> Remove(HANDLE handle);

 private:
  std::mutex mutex_;
  std::unordered_map<HANDLE, std::unique_ptr<HandleObject>> objects_;
};

}  // namespace os::internal
