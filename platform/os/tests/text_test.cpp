// Text in the ANSI code page, DOS date packing, and the path helpers of the
// run-time library, in UTF-8 and with a double-byte code page.
#include <gtest/gtest.h>

#include "platform/os/dos_time.h"
#include "platform/os/sysutils.h"
#include "test_support.h"

namespace os::test {
namespace {

// A Shift-JIS character whose trail byte is 0x5C, the backslash.
const std::string kSo = "\x83\x5C";

// Each case builds a UTC time with timegm, adding 999999999 nanoseconds so that a fraction is
// always dropped. It packs the time and, for packable times, unpacks it again; the loss stays
// under two seconds because DOS time counts seconds in steps of two. For 2024-02-29 12:30:03 the
// date is 44<<9 | 2<<5 | 29 = 0x585D and the time is 12<<11 | 30<<5 | 3/2 = 0x63C1.
TEST(DosTime, PackingEdges) {
  const struct {
    int year, month, day, hour, minute, second;
    bool packs;
    WORD date, time;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, true, 0x0021, 0x0000},
      {2107, 12, 31, 23, 59, 59, true, 0xFF9F, 0xBF7D},  // odd second: cut to 58
      {1979, 12, 31, 23, 59, 59, false, 0, 0},
      {2108, 1, 1, 0, 0, 0, false, 0, 0},
      {2024, 2, 29, 12, 30, 3, true, 0x585D, 0x63C1},
  };
  for (const auto& c : cases) {
    struct tm t = {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    const FILETIME time = internal::FromTimespec({::timegm(&t), 999999999});
    WORD date = 0, clock = 0;
    EXPECT_EQ(internal::PackDosDateTime(time, &date, &clock), c.packs) << c.year;
    // A time outside the range packs to nothing, so only its return value is checked.
    if (!c.packs) continue;
    EXPECT_EQ(date, c.date) << c.year;
    EXPECT_EQ(clock, c.time) << c.year;
    FILETIME back;
    ASSERT_TRUE(internal::UnpackDosDateTime(date, clock, &back));
    const std::int64_t lost =
        static_cast<std::int64_t>(internal::Ticks(time) - internal::Ticks(back));
    EXPECT_TRUE(lost >= 0 && lost < 2 * internal::kTicksPerSecond) << c.year;
  }
}

TEST(DosTime, InvalidPackedValuesSetNothing) {
  const struct {
    WORD date, time;
  } invalid[] = {
      {0xFFFF, 0xFFFF},  // the "no age" value -1
      {0x0020, 0},       // day 0
      {0x01A0 | 1, 0},   // month 13
      {0x005E, 0},       // 30 February 1980
      {0x0021, 0xC000},  // hour 24
      {0x0021, 0x0780},  // minute 60
      {0x0021, 0x001E},  // second 60
  };
  // Each value has one field out of range and must be refused by UnpackDosDateTime.
  for (const auto& c : invalid) {
    FILETIME t = {1, 2};
    EXPECT_FALSE(internal::UnpackDosDateTime(c.date, c.time, &t)) << c.date << " " << c.time;
  }
}

// Converting a UTC tick count to local time and back must give the very same tick count, with
// nothing rounded away.
TEST(DosTime, LocalTimeRoundTripIsExact) {
  PosixOptions options;
  options.mounts = std::vector<Mount>{RootMount()};
  PosixServices s(options);
  const FILETIME utc = internal::FromTicks(133000000000000000ull);
  FILETIME local, back;
  ASSERT_TRUE(s.FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(s.LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(internal::Ticks(back), internal::Ticks(utc));
}

// The services object is created before the ScopedServices that refers to it, and since members
// are destroyed in reverse order of declaration, use_ goes before services_.
class TextTest : public ::testing::Test {
 protected:
  explicit TextTest(UINT codePage = CP_UTF8) {
    PosixOptions options;
    options.mounts = std::vector<Mount>{RootMount()};
    options.codePage = codePage;
    services_ = std::make_unique<PosixServices>(options);
    use_ = std::make_unique<ScopedServices>(*services_);
  }
  std::unique_ptr<PosixServices> services_;
  std::unique_ptr<ScopedServices> use_;
};

class ShiftJisTest : public TextTest {
 protected:
  // In code page 932 0x83 is a lead byte (asserted below), so kSo is one character whose second
  // byte equals the backslash.
  ShiftJisTest() : TextTest(932) {}
};

// A UNC path's drive part is \\server\share, or just \\server when no share follows; a bare name
// gives an empty drive and itself as the name.
TEST_F(TextTest, PathParts) {
  const struct {
    std::string path, drive, name;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM", "C:", "SYSTEM"},
      {"C:\\", "C:", ""},
      {"d:brief.doc", "d:", "brief.doc"},
      {"\\\\server\\share\\dir\\x.doc", "\\\\server\\share", "x.doc"},
      {"\\\\server\\share", "\\\\server\\share", "share"},
      {"\\\\server\\share\\", "\\\\server\\share", ""},
      {"\\\\server", "\\\\server", "server"},
      {"brief.doc", "", "brief.doc"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileDrive(c.path), c.drive) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
  }
}

TEST_F(ShiftJisTest, ATrailByte5CIsNoSeparator) {
  EXPECT_TRUE(IsLeadByte('\x83'));
  EXPECT_FALSE(IsLeadByte('\\'));
  const std::string dir = "C:\\A" + kSo;
  // The whole pair after 'A' stays in the name, so its trail byte 0x5C does not end the folder
  // name.
  EXPECT_EQ(ExtractFileName(dir), "A" + kSo);
  EXPECT_EQ(ExtractFileName(dir + "\\" + kSo + "x"), kSo + "x");
  // The only real delimiter is the backslash after "C:", at index 2.
  EXPECT_EQ(LastDelimiter("\\", dir), 2u);
  // Index 4 holds the lead byte 0x83, so the next character starts at index 6, past the trail byte
  // at index 5.
  EXPECT_EQ(CharNext(dir.c_str() + 4), dir.c_str() + 6);
  // The file-name case rule changes A-Z / a-z only, never a trail byte
  // ('\x82\x61' is a full-width letter whose trail byte is an ASCII 'a').
  EXPECT_EQ(AnsiUpperFileName("ab\x82\x61" + kSo), "AB\x82\x61" + kSo);
  // Here the trail byte is 'A', and it stays upper case while the ASCII letters before the pair
  // change.
  EXPECT_EQ(AnsiLowerFileName("AB\x82\x41"), "ab\x82\x41");
}

// A second services object whose D: mount is a fresh folder with kSo in its name; both the path
// mapping and the search must carry the pair through unchanged.
TEST_F(ShiftJisTest, ThePathServicesStepOverPairsToo) {
  TempDir tmp;
  MakeDir(tmp / ("A" + kSo));
  WriteText(tmp / ("A" + kSo) + "/x.doc", "x");
  PosixOptions options;
  options.mounts = std::vector<Mount>{RootMount(), {tmp.path(), "ext4", "/dev/sdb1", "", false}};
  options.codePage = 932;
  PosixServices s(options);
  // The 0x5C inside the pair must not turn into a '/' on the host side.
  EXPECT_EQ(s.HostPath(("D:\\A" + kSo + "\\x.doc").c_str()), tmp / ("A" + kSo) + "/x.doc");
  WIN32_FIND_DATAA data;
  HANDLE h = s.FindFirstFileA(("D:\\A" + kSo + "\\*.doc").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "x.doc");
  s.FindClose(h);
}

// CP_ACP resolves to this fixture's UTF-8 code page, so both calls count the same units.
// Converting back must reproduce every byte, whether or not it is valid UTF-8, and the count
// includes the terminator, hence size plus one.
TEST_F(TextTest, Utf8RoundTripKeepsInvalidBytes) {
  Services& s = *services_;
  const std::string names[] = {"Übung.doc", "plain",        "bad\xff\xfe.doc",
                               "half\xc3",  "\xed\xb2\x80", "emoji \xf0\x9f\x98\x80"};
  for (const std::string& name : names) {
    char16_t wide[64];
    const int n = s.MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide, 64);
    ASSERT_GT(n, 0);
    EXPECT_EQ(s.MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0), n);
    char back[64];
    ASSERT_EQ(s.WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 64),
              static_cast<int>(name.size() + 1));
    EXPECT_EQ(std::string(back), name);
  }
  char16_t wide[4];
  // A byte that starts no valid sequence becomes one unit, 0xDC00 plus the byte: 0xDC00 + 0xFF =
  // 0xDCFF.
  EXPECT_EQ(s.MultiByteToWideChar(CP_UTF8, 0, "\xff", 1, wide, 4), 1);
  EXPECT_EQ(wide[0], u'\xDCFF');
  // "toolong" with its terminator needs eight units, more than the four available, so the call
  // returns 0.
  EXPECT_EQ(s.MultiByteToWideChar(CP_UTF8, 0, "toolong", -1, wide, 4), 0);
  EXPECT_EQ(s.GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// General case mapping follows the locale for letters beyond ASCII, while the file-name variants
// change only A to Z and leave other bytes, such as 0xFF, alone.
TEST_F(TextTest, CaseMappingAndLocaleOrder) {
  EXPECT_EQ(AnsiUpperCase("straße über"), "STRAßE ÜBER");  // same length in place
  EXPECT_EQ(AnsiLowerCase("ÄRGER Nr.1"), "ärger nr.1");
  EXPECT_EQ(AnsiLowerFileName("PROGRA~1"), "progra~1");
  EXPECT_EQ(AnsiUpperFileName("c:\\bad\xff"), "C:\\BAD\xff");

  EXPECT_EQ(AnsiCompareText("Data", "data"), 0);
  EXPECT_NE(AnsiCompareStr("Data", "data"), 0);
  // Byte order would put 'a' (0x61) after 'B' (0x42); the locale order ignores case and puts it
  // first.
  EXPECT_LT(AnsiCompareText("apfel", "Birne"), 0);  // not byte order
  // Ä sorts among the A's, before B, and ä sorts before Z.
  EXPECT_LT(AnsiCompareText("Äpfel", "Birne"), 0);
  EXPECT_GT(AnsiCompareText("Zebra", "äpfel"), 0);
  EXPECT_LT(AnsiCompareStr("a", "b"), 0);
}

}  // namespace
}  // namespace os::test
