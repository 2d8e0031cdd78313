/*
 * Checks the texts of the exception helpers: EInOutError names the known codes and gives "I/O
 * error N" for any other, EFOpenError names the file, and MessageForDisplay adds a full stop
 * depending on the message's last character.
 */
#include "platform/ui/exceptions.h"

#include <gtest/gtest.h>

#include "platform/ui/application.h"

namespace ui {
namespace {

TEST(InOutErrorMessage, KnownCodesAndFallback) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {0, "I/O error 0"},
      {-1, "I/O error -1"},
  };
  for (const auto& c : cases) {
    EInOutError error(c.code);
    EXPECT_STREQ(error.what(), c.text) << c.code;
    EXPECT_EQ(error.ErrorCode(), c.code);
  }
}

TEST(EFOpenError, NamesTheFile) {
  EXPECT_STREQ(EFOpenError("C:\\Briefe\\a.doc").what(), "Cannot open file C:\\Briefe\\a.doc");
}

TEST(MessageForDisplay, FullStopAfterCharactersSortingAfterIt) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "abc."},
      {"abc.", "abc."},
      {"abc!", "abc!"},
      {"x1", "x1."},
      {"", ""},
      {"a-", "a-"},                                   // '-' sorts just before '.'
      {"a/", "a/."},                                  // '/' just after
      {"Gr\xc3\xb6\xc3\x9f", "Gr\xc3\xb6\xc3\x9f."},  // a byte above 0x7F counts as after
  };
  // A message whose last byte sorts at or before '.' stays as it is, and so does an empty one. Any
  // later last byte gets a full stop, and a byte above 0x7F counts as later.
  for (const auto& c : cases) EXPECT_EQ(MessageForDisplay(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace ui
