#include "cfshrink/json.h"

#include <cstdint>
#include <cstdio>

namespace cfshrink {
namespace {

void AppendEscape(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is
// not one (stray continuation byte, overlong form, surrogate, above U+10FFFF,
// or cut short).
std::size_t ValidSequenceLength(std::string_view s) {
  auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  std::size_t len;
  std::uint32_t cp;
  // C0 and C1 are never lead bytes, since they could only start overlong two-byte forms; F5 to FF
  // could only lead above U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    if (std::size_t len = ValidSequenceLength(text.substr(i)); len != 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      AppendEscape(out, 0xDC00 | c);
      ++i;
    }
  }
  out += '"';
}

std::string JsonReport(const std::vector<FileOutcome>& outcomes) {
  std::string out = "{\"files\": [";
  bool first = true;
  for (const FileOutcome& f : outcomes) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += "{\"path\": ";
    AppendJsonString(out, f.path);
    out += ", \"status\": \"";
    out += StatusName(f.status);
    out += '"';
    // Only passed-over entries carry a reason.
    if (f.status == Status::kPassedOver) {
      out += ", \"reason\": ";
      AppendJsonString(out, f.reason);
    }
    out += ", \"before\": " + std::to_string(f.before);
    out += ", \"after\": " + std::to_string(f.after) + "}";
  }
  Totals t = Summarise(outcomes);
  // An empty list stays "[]" on one line.
  out += first ? "]" : "\n]";
  out += ", \"before\": " + std::to_string(t.before);
  out += ", \"after\": " + std::to_string(t.after) + "}\n";
  return out;
}

}  // namespace cfshrink
