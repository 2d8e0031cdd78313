// The ANSI code page: UTF-8 on this platform, or one of the double-byte code
// pages 932, 936, 949 and 950 (switched on by tests to check that path
// handling steps over double-byte pairs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/services.h"

namespace os::internal {

// Bytes that are not valid in the code page widen one-to-one to
// U+DC80..U+DCFF and narrow back to the same byte.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapeFirst = 0xDC80;
constexpr char16_t kEscapeLast = 0xDCFF;

class CodePage {
 public:
  // Throws std::invalid_argument for a code page this layer does not know.
  explicit CodePage(UINT id);

  UINT id() const { return id_; }
  bool IsDoubleByte() const { return id_ != CP_UTF8; }
  bool IsLeadByte(unsigned char byte) const;

  // Bytes of the character that starts at `s[i]` (a double-byte pair, a
  // whole UTF-8 sequence, else one byte); never runs past the end.
  std::size_t CharLength(std::string_view s, std::size_t i) const;
  // The character at `s[i]` as one number, for comparisons.
  std::uint32_t CharAt(std::string_view s, std::size_t i, std::size_t length) const;
  // That number with letter case removed.
  std::uint32_t Fold(std::uint32_t c) const;

  // In place; a character whose other case would change its length in bytes
  // stays as it is.
  void ToUpper(char* text, std::size_t length) const;
  void ToLower(char* text, std::size_t length) const;
  // Only A-Z / a-z change: the file-name rule of a double-byte code page,
  // and byte-safe in any.
  static void ToUpperAscii(char* text, std::size_t length);
  static void ToLowerAscii(char* text, std::size_t length);

  std::u16string Widen(std::string_view text) const;
  std::string Narrow(std::u16string_view text) const;

  // Locale order of the user; <0, 0, >0.
  int Compare(std::string_view a, std::string_view b, bool ignoreCase) const;

 private:
  void MapCase(char* text, std::size_t length, bool upper) const;

  UINT id_;
};

// UTF-8 <-> UTF-16 with the escape rule above.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length of the valid UTF-8 sequence at `s[i]` and its code point; 0 when
// the byte there does not start one.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* codePoint);

}  // namespace os::internal
