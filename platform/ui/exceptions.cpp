/*
 * Builds the exception messages: EFOpenError puts the file name after a fixed prefix, and
 * EInOutError keeps its code and takes its text from InOutErrorMessage, which maps known codes to
 * fixed texts and any other code to "I/O error" plus the number.
 */
#include "platform/ui/exceptions.h"

namespace ui {

EFOpenError::EFOpenError(const std::string& fileName) : Exception("Cannot open file " + fileName) {}

EInOutError::EInOutError(int errorCode)
    : Exception(InOutErrorMessage(errorCode)), errorCode_(errorCode) {}

std::string InOutErrorMessage(int errorCode) {
  switch (errorCode) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(errorCode);
  }
}

}  // namespace ui
