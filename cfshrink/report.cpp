/*
 * Formats the human report. Byte counts are shown in binary units, and paths have control
 * characters escaped. Each file passed over gets one line, and the summary aligns its rows by
 * padding every label to 17 columns. Summary takes its figures from Summarise, the same totals
 * ExitCode uses.
 */
#include "cfshrink/report.h"

#include <cstdio>

namespace cfshrink {
namespace {

std::string Count(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

std::string Line(const char* label, const std::string& value) {
  char buf[32];
  // The longest label, "Already minimal:", is 16 characters, so every value starts after the same
  // column.
  std::snprintf(buf, sizeof buf, "%-17s", label);
  return buf + value + "\n";
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Stops at EiB, the last unit: 1536 bytes gives "1.5 KiB", and a value never divides past the
  // table.
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
  return buf;
}

std::string PrintablePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Bytes 0x80 and up pass through unchanged, so multibyte names stay readable; a newline
    // becomes "\x0a".
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string PassedOverLines(const std::vector<FileOutcome>& outcomes) {
  std::string out;
  for (const FileOutcome& f : outcomes) {
    if (f.status != Status::kPassedOver) continue;
    out += "cfshrink: " + PrintablePath(f.path) + ": passed over: " + f.reason + "\n";
  }
  return out;
}

std::string Summary(const std::vector<FileOutcome>& outcomes, bool dry_run) {
  Totals t = Summarise(outcomes);
  std::string out;
  out += Line(dry_run ? "Would shrink:" : "Shrunk:", Count(t.shrunk));
  out += Line("Already minimal:", Count(t.minimal));
  out += Line("Passed over:", Count(t.passed_over));
  out += Line("Before:", FormatBytes(t.before) + " (" + std::to_string(t.before) + " bytes)");
  out += Line(dry_run ? "Would be after:" : "After:",
              FormatBytes(t.after) + " (" + std::to_string(t.after) + " bytes)");
  // Clamped at zero so a run in which files grew cannot wrap the unsigned subtraction.
  std::uint64_t won = t.before > t.after ? t.before - t.after : 0;
  char pct[32] = "";
  // The percentage is left out when the total before is zero, so there is no division by zero.
  if (t.before > 0) {
    std::snprintf(pct, sizeof pct, ", %.1f%%",
                  100.0 * static_cast<double>(won) / static_cast<double>(t.before));
  }
  out += Line(dry_run ? "Would win:" : "Won:",
              FormatBytes(won) + " (" + std::to_string(won) + " bytes" + pct + ")");
  return out;
}

}  // namespace cfshrink
