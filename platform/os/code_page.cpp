/*
 * Converts text between UTF-8, UTF-16 and four double-byte ANSI code pages, and compares and
 * case-maps it using ICU converters, case data and collation. Bytes that do not decode become
 * single UTF-16 units, kEscapeBase + byte. The narrowing functions turn units from kEscapeFirst to
 * kEscapeLast back into those bytes. Where IsDoubleByte() is false the UTF-8 paths are taken;
 * otherwise text is split with IsLeadByte and CharLength and converted one character at a time
 * through an ICU converter opened per call. Compare widens both sides and collates them with a
 * process-wide collator.
 */
#include "platform/os/code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace os::internal {
namespace {

constexpr UINT kShiftJis = 932;
constexpr UINT kGbk = 936;
constexpr UINT kKorean = 949;
constexpr UINT kBig5 = 950;

// Writes a code point as 1 to 4 bytes into out, which needs room for 4, and returns the count.
// Example: U+20AC gives E2 82 AC.
std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The user's collation. The POSIX locale would collate by code, which puts
// every capital before every small letter; names then sort as a user would
// not expect, so it falls back to the root collation.
UCollator* Collator(bool ignoreCase) {
  // Slot 0 compares at tertiary strength, which tells case apart; slot 1 at secondary strength,
  // which ignores case but not accents. Both are opened once per process and are not closed here.
  static UCollator* collators[2] = {nullptr, nullptr};
  static std::once_flag once;
  std::call_once(once, [] {
    const char* locale = uloc_getDefault();
    if (locale == nullptr || std::strncmp(locale, "en_US_POSIX", 11) == 0 ||
        std::strcmp(locale, "c") == 0) {
      locale = "";
    }
    for (int i = 0; i < 2; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      UCollator* c = ucol_open(locale, &status);
      // A locale ICU cannot open falls back to the root collation. If that fails too, the slot
      // stays null and Compare uses code-unit order.
      if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        c = ucol_open("", &status);
      }
      if (U_FAILURE(status)) continue;
      ucol_setStrength(c, i == 1 ? UCOL_SECONDARY : UCOL_TERTIARY);
      collators[i] = c;
    }
  });
  return collators[ignoreCase ? 1 : 0];
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Tries the windows- name first, then the cp name. The STOP callbacks turn an unmappable or
// malformed character into an error status instead of a substitute, which Widen and Narrow handle.
// Returns null when neither name opens.
Converter OpenConverter(UINT id) {
  const std::string names[] = {"windows-" + std::to_string(id), "cp" + std::to_string(id)};
  for (const auto& name : names) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status)) {
      ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
      return Converter(c);
    }
  }
  return nullptr;
}

}  // namespace

// Returns the length of the well-formed sequence at s[i], or 0 if there is none; i must be below
// s.size(). Lead bytes C0, C1 and anything above F4 are refused outright. Overlong values, values
// above U+10FFFF and surrogates are rejected. Example: E0 80 80 assembles 0, which is below the
// 3-byte minimum 0x800, so the result is 0.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* codePoint) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  std::size_t length;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Since i < s.size(), the subtraction cannot wrap. A sequence cut short at the end fails here
  // rather than reading past it.
  if (s.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *codePoint = c;
  return length;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = DecodeUtf8(text, i, &c);
    // An undecodable byte becomes one escape unit and decoding restarts at the next byte, so one
    // bad byte never swallows the bytes after it.
    if (n == 0) {
      out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i])));
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  char buffer[4];
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate followed by a low one is joined first. Only after that is a unit tested as
    // an escape, and any other surrogate becomes U+FFFD.
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= kEscapeFirst && c <= kEscapeLast) {
      out.push_back(static_cast<char>(c - kEscapeBase));
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.append(buffer, EncodeUtf8(c, buffer));
  }
  return out;
}

// CP_ACP is treated as UTF-8. Any other id besides UTF-8 and the four double-byte pages throws
// std::invalid_argument.
CodePage::CodePage(UINT id) : id_(id == CP_ACP ? CP_UTF8 : id) {
  if (id_ != CP_UTF8 && id_ != kShiftJis && id_ != kGbk && id_ != kKorean && id_ != kBig5) {
    throw std::invalid_argument("unsupported ANSI code page " + std::to_string(id));
  }
}

// Shift-JIS lead bytes lie in two ranges, while the other three pages share 81 to FE. Any other
// page reports no lead bytes.
bool CodePage::IsLeadByte(unsigned char byte) const {
  switch (id_) {
    case kShiftJis:
      return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case kGbk:
    case kKorean:
    case kBig5:
      return byte >= 0x81 && byte <= 0xFE;
    default:
      return false;
  }
}

// A double-byte character needs a lead byte followed by a non-NUL byte inside the string, so a
// lead byte at the end or before NUL counts as one byte. In UTF-8 an undecodable byte also counts
// as 1, matching how Utf8ToUtf16 escapes it.
std::size_t CodePage::CharLength(std::string_view s, std::size_t i) const {
  if (IsDoubleByte()) {
    return IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() && s[i + 1] != '\0' ? 2
                                                                                                : 1;
  }
  char32_t c;
  const std::size_t n = DecodeUtf8(s, i, &c);
  return n == 0 ? 1 : n;
}

// Packs a double-byte character as lead << 8 | trail; for example, 82 A0 gives 0x82A0. In UTF-8,
// length is unused and the value is the code point or, for a bad byte, the same escape Utf8ToUtf16
// produces.
std::uint32_t CodePage::CharAt(std::string_view s, std::size_t i, std::size_t length) const {
  if (IsDoubleByte()) {
    return length == 2 ? (static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 8) |
                             static_cast<unsigned char>(s[i + 1])
                       : static_cast<unsigned char>(s[i]);
  }
  char32_t c;
  if (DecodeUtf8(s, i, &c) == 0) return kEscapeBase + static_cast<unsigned char>(s[i]);
  return c;
}

std::uint32_t CodePage::Fold(std::uint32_t c) const {
  // Double-byte values and ASCII fold only A to Z. A packed value such as 0x82A0 is never in that
  // range, so trail bytes are not folded. Escape values are returned unchanged, and everything
  // else uses ICU default case folding.
  if (IsDoubleByte() || c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  if (c >= kEscapeFirst && c <= kEscapeLast) return c;
  return static_cast<std::uint32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// Changes every byte from a to z regardless of code page, so unlike ToUpper it also changes trail
// bytes of double-byte characters that fall in that range.
void CodePage::ToUpperAscii(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - ('a' - 'A'));
  }
}

void CodePage::ToLowerAscii(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
  }
}

void CodePage::ToUpper(char* text, std::size_t length) const { MapCase(text, length, true); }
void CodePage::ToLower(char* text, std::size_t length) const { MapCase(text, length, false); }

// Steps one whole character at a time, so trail bytes are never taken for letters, and double-byte
// characters are left unchanged. A multi-byte UTF-8 character is replaced only when its mapping
// encodes to the same byte count, which keeps the length fixed. For example, U+0131 (2 bytes)
// upper-cases to 'I' (1 byte), so it stays.
void CodePage::MapCase(char* text, std::size_t length, bool upper) const {
  const std::string_view s(text, length);
  for (std::size_t i = 0; i < length;) {
    const std::size_t n = CharLength(s, i);
    if (n == 1) {
      if (upper && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
      if (!upper && text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
    } else if (!IsDoubleByte()) {
      char32_t c;
      DecodeUtf8(s, i, &c);
      const auto mapped = static_cast<char32_t>(upper ? u_toupper(static_cast<UChar32>(c))
                                                      : u_tolower(static_cast<UChar32>(c)));
      char buffer[4];
      if (mapped != c && EncodeUtf8(mapped, buffer) == n) std::memcpy(text + i, buffer, n);
    }
    i += n;
  }
}

std::u16string CodePage::Widen(std::string_view text) const {
  if (!IsDoubleByte()) return Utf8ToUtf16(text);
  // The converter is opened on each call. If it cannot be opened, every non-ASCII character is
  // escaped byte by byte.
  Converter converter = OpenConverter(id_);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharLength(text, i);
    const auto b = static_cast<unsigned char>(text[i]);
    if (n == 1 && b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    UChar buffer[4];
    UErrorCode status = U_ZERO_ERROR;
    int32_t got = 0;
    if (converter) {
      got = ucnv_toUChars(converter.get(), buffer, 4, text.data() + i, static_cast<int32_t>(n),
                          &status);
    }
    // A failed conversion escapes each byte of the character, so Narrow writes the same bytes back
    // later.
    if (converter && U_SUCCESS(status) && got > 0) {
      out.append(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(got));
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i + k])));
      }
    }
    i += n;
  }
  return out;
}

std::string CodePage::Narrow(std::u16string_view text) const {
  if (!IsDoubleByte()) return Utf16ToUtf8(text);
  Converter converter = OpenConverter(id_);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= kEscapeFirst && c <= kEscapeLast) {
      out.push_back(static_cast<char>(c - kEscapeBase));
      continue;
    }
    std::size_t units = 1;
    // A high surrogate followed by any unit is converted together with that unit as one character,
    // and the loop then skips the second unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) units = 2;
    char buffer[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t got = 0;
    if (converter) {
      got = ucnv_fromUChars(converter.get(), buffer, sizeof buffer,
                            reinterpret_cast<const UChar*>(text.data() + i),
                            static_cast<int32_t>(units), &status);
    }
    if (converter && U_SUCCESS(status) && got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
    } else {
      // Characters the code page cannot represent become '?', and the original character is lost.
      out.push_back('?');
    }
    i += units - 1;
  }
  return out;
}

int CodePage::Compare(std::string_view a, std::string_view b, bool ignoreCase) const {
  const std::u16string wa = Widen(a);
  const std::u16string wb = Widen(b);
  UCollator* collator = Collator(ignoreCase);
  // Without a collator the UTF-16 code-unit order is used; only the sign of the result matters,
  // and ignoreCase has no effect.
  if (collator == nullptr) return wa.compare(wb);
  // Collator results are reduced to -1, 0 or 1.
  switch (ucol_strcoll(collator, reinterpret_cast<const UChar*>(wa.data()),
                       static_cast<int32_t>(wa.size()), reinterpret_cast<const UChar*>(wb.data()),
                       static_cast<int32_t>(wb.size()))) {
    case UCOL_LESS:
      return -1;
    case UCOL_GREATER:
      return 1;
    default:
      return 0;
  }
}

}  // namespace os::internal
