/*
 * Builds failed Statuses from printf-style arguments: Corrupt carries STG_E_DOCFILECORRUPT and
 * InvalidHeader carries STG_E_INVALIDHEADER, both formatted by Format.
 */
#include "platform/cfb/status.h"

#include <cstdarg>
#include <cstdio>

namespace cfb {
namespace {

std::string Format(const char* format, va_list args) {
  char text[256];
  // vsnprintf cuts messages longer than 255 characters and always terminates the buffer.
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

Status Corrupt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Status status(STG_E_DOCFILECORRUPT, Format(format, args));
  va_end(args);
  return status;
}

Status InvalidHeader(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Status status(STG_E_INVALIDHEADER, Format(format, args));
  va_end(args);
  return status;
}

}  // namespace cfb
