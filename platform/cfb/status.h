// The outcome of an engine step: the result value the service reports, and
// for failures a message with the numbers involved, for diagnosis and tests.
#pragma once

#include <string>

#include "platform/cfb/storage_service.h"

namespace cfb {

class Status {
 public:
  Status() = default;
  Status(HRESULT code, std::string message) : code_(code), message_(std::move(message)) {}

  bool ok() const { return code_ == S_OK; }
  HRESULT code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  HRESULT code_ = S_OK;
  std::string message_;
};

// A damaged structure: printf-style message with the sector, entry or size
// that gave it away.
Status Corrupt(const char* format, ...) __attribute__((format(printf, 1, 2)));
Status InvalidHeader(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cfb
