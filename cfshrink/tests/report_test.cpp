/*
 * Tests the reporting code end to end: AppendJsonString's escaping, and JsonReport's whole
 * document as read by an external python3 script. It also covers Summary and ExitCode totals,
 * PassedOverLines, FormatBytes units, RenderProgress's bar text, and a disabled Progress writing
 * nothing. Outcomes are built as FileOutcome aggregates of path, status, reason, bytes before and
 * bytes after, and results are compared as exact text.
 */
#include "cfshrink/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cfshrink/json.h"
#include "cfshrink/outcome.h"
#include "cfshrink/progress.h"

namespace cfshrink {
namespace {

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps every byte as written, including a non-UTF-8 path in the report; the
  // temporary stream flushes and closes at the end of the statement.
  std::ofstream(path, std::ios::binary) << text;
}

// Wraps AppendJsonString, which appends to a caller's buffer, so each case compares the whole
// quoted result.
std::string Json(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsValidUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.doc", R"("plain.doc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tn\nr\rb\bf\f", R"("t\tn\nr\rb\bf\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"Bücher €", "\"Bücher €\""},                  // 2- and 3-byte sequences
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // 4-byte sequence
      {"Br\xFC"
       "cke",
       R"("Br\udcfccke")"},                                   // Latin-1 byte
      {"\xC3", R"("\udcc3")"},                                // cut short at the end
      {"\xC3(", R"("\udcc3(")"},                              // bad continuation
      {"\xC0\xAF", R"("\udcc0\udcaf")"},                      // overlong '/'
      {"\xE0\x80\xAF", R"("\udce0\udc80\udcaf")"},            // overlong, 3 bytes
      {"\xED\xA0\x80", R"("\udced\udca0\udc80")"},            // encoded surrogate
      {"\xF4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},  // above U+10FFFF
      {"\x80", R"("\udc80")"},                                // stray continuation
  };
  for (const Case& c : cases) EXPECT_EQ(Json(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(JsonReport, ParsesWithAnIndependentReaderAndRoundTripsNames) {
  const std::vector<FileOutcome> outcomes = {
      {"/d/a.doc", Status::kShrunk, "", 32768, 11264},
      {"/d/b\"\n\x01.doc", Status::kMinimal, "", 6144, 6144},
      {"/d/Br\xFC"
       "cke.doc",
       Status::kPassedOver, kReasonDamaged, 700, 700},
  };
  // The script's totals are the sums of the three rows: 32768+6144+700 = 39612 before and
  // 11264+6144+700 = 18108 after; an empty reason is left out of a file's object.
  const std::string json = JsonReport(outcomes);
  // Python maps the lone surrogates back to the original bytes.
  const std::string script =
      "import json,sys,os\n"
      "r=json.load(sys.stdin)\n"
      "assert r['before']==39612 and r['after']==18108, r\n"
      "f=r['files']\n"
      "assert [x['status'] for x in f]==['shrunk','minimal','passed-over'], f\n"
      "assert 'reason' not in f[0] and f[2]['reason']=='damaged', f\n"
      "assert os.fsencode(f[1]['path'])==b'/d/b\"\\n\\x01.doc', f\n"
      "assert os.fsencode(f[2]['path'])==b'/d/Br\\xfccke.doc', f\n";
  const std::string dir = testing::TempDir();
  WriteFile(dir + "/report.json", json);
  WriteFile(dir + "/check.py", script);
  // The report goes to the script on stdin; a failed assertion gives a non-zero exit status, and
  // the report is printed with the failure.
  const std::string cmd = "/usr/bin/python3 " + dir + "/check.py < " + dir + "/report.json";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << json;

  // An empty outcome list still yields the full object with zero totals and a trailing newline.
  EXPECT_EQ(JsonReport({}), "{\"files\": [], \"before\": 0, \"after\": 0}\n");
}

TEST(Summary, CountsSizesAndExitCode) {
  std::vector<FileOutcome> outcomes = {
      {"/a", Status::kShrunk, "", 4096, 1024},
      {"/b", Status::kMinimal, "", 1024, 1024},
      {"/c", Status::kShrunk, "", 3 * 1024 * 1024, 1024 * 1024},
  };
  // ExitCode is 0 while no file is passed over; the one added below makes it 1.
  EXPECT_EQ(ExitCode(outcomes), 0);
  const std::string real = Summary(outcomes, false);
  EXPECT_NE(real.find("Shrunk:          2 files\n"), std::string::npos) << real;
  EXPECT_NE(real.find("Already minimal: 1 file\n"), std::string::npos) << real;
  EXPECT_NE(real.find("Passed over:     0 files\n"), std::string::npos) << real;
  // Won is before minus after: 3150848 - 1050624 = 2100224 bytes, about 2.0 MiB, and 2100224 /
  // 3150848 rounds to 66.7%.
  EXPECT_NE(real.find("Won:             2.0 MiB (2100224 bytes, 66.7%)"), std::string::npos)
      << real;
  // The dry-run flag changes the wording to Would win.
  EXPECT_NE(Summary(outcomes, true).find("Would win:"), std::string::npos);
  EXPECT_EQ(PassedOverLines(outcomes), "");

  outcomes.push_back({"/d\n.doc", Status::kPassedOver, kReasonInUse, 10, 10});
  EXPECT_EQ(ExitCode(outcomes), 1);
  // The newline in the path is written as \x0a, so each passed-over file stays on one line.
  EXPECT_EQ(PassedOverLines(outcomes), "cfshrink: /d\\x0a.doc: passed over: in use\n");
}

TEST(FormatBytes, PicksTheUnit) {
  EXPECT_EQ(FormatBytes(0), "0 bytes");
  EXPECT_EQ(FormatBytes(1), "1 byte");
  EXPECT_EQ(FormatBytes(1023), "1023 bytes");
  // 1536 / 1024 = 1.5 and 5 << 30 is exactly 5 GiB.
  EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
  EXPECT_EQ(FormatBytes(5ull << 30), "5.0 GiB");
}

// The arguments read as files done, total files, bytes done, total bytes, bytes won, seconds
// elapsed and terminal width. The bar is 24 cells, so 500 of 1000 bytes fills 12 of them.
TEST(RenderProgress, ShowsShareFilesWonAndTimeLeft) {
  // Half the bytes in 10 s: 10 s left.
  EXPECT_EQ(RenderProgress(3, 10, 500, 1000, 2048, 10.0, 200),
            "[############............] 3/10 files, 2.0 KiB won, 0:10 left");
  // No estimate before the first second or before any byte is done.
  EXPECT_EQ(RenderProgress(0, 10, 0, 1000, 0, 5.0, 200),
            "[........................] 0/10 files, 0 bytes won, --:-- left");
  // Never wider than the terminal.
  EXPECT_EQ(RenderProgress(1, 2, 1, 2, 0, 0.5, 10).size(), 10u);
}

TEST(Progress, DrawsNothingWhenDisabled) {
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream gathers in memory all that is written to out, so size stays 0 only if the
  // disabled Progress writes no byte, not even on Finish or in its destructor, which the inner
  // block runs before fclose.
  std::FILE* out = open_memstream(&text, &size);
  {
    Progress p(out, false, 2, 100);
    p.FileDone(50, 10);
    p.FileDone(50, 50);
    p.Finish();
  }
  std::fclose(out);
  EXPECT_EQ(size, 0u);
  std::free(text);
}

}  // namespace
}  // namespace cfshrink
