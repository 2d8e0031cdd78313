/*
 * Owns the objects behind open handles. Add stores an object under its own address as the HANDLE,
 * and Remove takes it out and hands ownership to the caller; both calls hold mutex_.
 */
#include "platform/os/handle_table.h"

#include <unistd.h>

namespace os::internal {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

DirectorySearch::~DirectorySearch() {
  if (dir != nullptr) ::closedir(dir);
}

HANDLE HandleTable::Add(std::unique_ptr<HandleObject> object) {
  HANDLE handle = object.get();
  std::lock_guard<std::mutex> lock(mutex_);
  // The address stays unique while the map owns the object.
  objects_.emplace(handle, std::move(object));
  return handle;
}

std::unique_ptr<HandleObject> HandleTable::Remove(HANDLE handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = objects_.find(handle);
  // An unknown or already removed handle yields null.
  if (it == objects_.end()) return nullptr;
  auto object = std::move(it->second);
  objects_.erase(it);
  return object;
}

}  // namespace os::internal
