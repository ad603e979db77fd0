// The helpers on a fresh device: registry values, wrapping, the time-zone routines,
// the serial number, sounds and the backlight.
#include "settings_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "../tests/mountain_tzi_seed.h"
#include "device/backlight.h"
#include "device/time_zones.h"
#include "registry/registry.h"
#include "settings_tables.h"
#include "testing/device_test.h"

namespace {

// Fixture seeding the time-zone database and, under the key kSettingsKey names, one value of each
// shape the readers must handle: a DWORD, a short string, a 58-character string, 8 bytes and 2
// bytes. key_ stays open for the whole test.
class SettingsHelpersTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Seeded again for every test, so a zone damaged or deleted by one test is whole for the next.
    plat::device::SeedTimeZones();
    ASSERT_TRUE(
        plat::registry::Seed("[HKLM\\SOFTWARE\\SORELL]\nColorMode = dword:2\nSorellVersion = sz:\"1.0.0\"\n"
                             "Long = sz:\"0123456789012345678901234567890123456789012345678901234567\"\n"
                             "Wide = hex:01,02,03,04,05,06,07,08\nShort = hex:07,00\n"));
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key_), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    DeviceTest::TearDown();
  }
  // Counts every journal entry of one kind recorded so far in this test, e.g. "reg.flush", "clock"
  // or "sound".
  int Count(const std::string& kind) { return static_cast<int>(journal().Entries(kind).size()); }
  HKEY key_ = nullptr;
};

// One successful write gives one flush. The failed write that follows leaves the count at 1.
TEST_F(SettingsHelpersTest, RegWriteDwordFlushesOnlyAfterAWrite) {
  EXPECT_EQ(RegWriteDword(key_, u"Language", 4), 1);
  DWORD value = 0;
  EXPECT_EQ(RegReadDword(key_, u"Language", &value), 1);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(Count("reg.flush"), 1);

  // A key deleted under its handle cannot be written: no flush follows.
  HKEY gone = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone", 0, nullptr, 0, 0, nullptr, &gone, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Gone"), ERROR_SUCCESS);
  // The handle's key is deleted and the handle closed, so the write below goes to a handle that
  // names nothing.
  HKEY closed = gone;
  RegCloseKey(closed);
  EXPECT_EQ(RegWriteDword(closed, u"Language", 1), 0);
  EXPECT_EQ(Count("reg.flush"), 1);
}

TEST_F(SettingsHelpersTest, RegReadDwordLeavesTheTargetOnFailure) {
  struct Case {
    const char16_t* name;
    int result;
    DWORD expected;  // from a target that held 0xAAAAAAAA
  } cases[] = {
      {u"ColorMode", 1, 2},
      {u"Missing", 0, 0xAAAAAAAAu},
      {u"Wide", 0, 0xAAAAAAAAu},   // 8 bytes do not fit the 4-byte buffer
      {u"Short", 1, 0xAAAA0007u},  // a shorter value replaces only its own bytes
  };
  // The target is refilled with the pattern before each case, so any byte that keeps 0xAA was left
  // untouched by the read.
  for (const auto& c : cases) {
    DWORD value = 0xAAAAAAAAu;
    EXPECT_EQ(RegReadDword(key_, c.name, &value), c.result) << plat::ToUtf8(c.name);
    EXPECT_EQ(value, c.expected) << plat::ToUtf8(c.name);
  }
}

// A failed read, whether from a missing value or one too long for the buffer, keeps the caller's
// earlier text.
TEST_F(SettingsHelpersTest, RegReadStringGivesTheTextOrLeavesTheString) {
  CString text = u"before";
  EXPECT_EQ(RegReadString(key_, u"SorellVersion", text), 1);
  EXPECT_EQ(std::u16string(text.GetString()), u"1.0.0");
  text = u"before";
  EXPECT_EQ(RegReadString(key_, u"Missing", text), 0);
  EXPECT_EQ(std::u16string(text.GetString()), u"before");
  // 58 characters are 118 bytes: more than the 100-byte buffer.
  EXPECT_EQ(RegReadString(key_, u"Long", text), 0);
  EXPECT_EQ(std::u16string(text.GetString()), u"before");
}

// ---- Wrapping ---------------------------------------------------------------------

struct GuardedLines {
  // The canary follows the three lines directly, so a write past the last line's terminator lands
  // in it.
  WrapLine lines[3];
  WCHAR canary[8];
};

class WrapTest : public SettingsHelpersTest {
 protected:
  void SetUp() override {
    SettingsHelpersTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(dc_);
    SettingsHelpersTest::TearDown();
  }
  // The yardstick for the split test: single-line width in 21-pixel-high Arial, measured on the
  // same memory DC.
  int Width(const std::u16string& text) {
    LOGFONTW font{};
    font.lfHeight = 21;
    std::memcpy(font.lfFaceName, u"Arial", sizeof u"Arial");
    HFONT f = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc_, f);
    RECT r = {0, 0, 0, 0};
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc_, old);
    DeleteObject(f);
    return r.right - r.left;
  }
  HDC dc_ = nullptr;
};

// Each word on a line keeps one trailing blank, runs of blanks collapse and leading blanks go.
// Empty text gives an empty first line and 0 breaks.
TEST_F(WrapTest, FitsSplitsAndBreaks) {
  struct Case {
    std::u16string text;
    int width;
    int breaks;
    std::u16string first;
  } cases[] = {
      {u"Pacific Time", 300, 0, u"Pacific Time "},
      {u"Fuso orario della zona del Pacifico", 200, 1, u"Fuso orario della zona "},
      {u"Fuso orario della zona del Pacifico", 120, 2, u"Fuso orario "},
      {u"  Heure   normale  ", 300, 0, u"Heure normale "},
      {u"", 200, 0, u""},
  };
  for (const auto& c : cases) {
    WrapLine lines[kWrapLineCount] = {};
    // The left edge is 10, so the cases test the rectangle's width, not its right edge.
    RECT r = {10, 0, 10 + c.width, 30};
    EXPECT_EQ(WrapTextLines(dc_, c.text.c_str(), r, u"Arial", 21, lines), c.breaks) << plat::ToUtf8(c.text);
    EXPECT_EQ(std::u16string(lines[0]), c.first) << plat::ToUtf8(c.text);
  }
}

// For a word no line can hold, the first part must be the shortest prefix within 10 pixels of the
// width. For example, a prefix of 92 pixels passes (92 + 10 ≥ 100) only if dropping its last
// character brings it under 90. The two lines together give back the whole word and one final
// blank.
TEST_F(WrapTest, AWordWiderThanTheLineIsSplitNearItsEnd) {
  WrapLine lines[kWrapLineCount] = {};
  const int width = 100;
  RECT r = {0, 0, width, 30};
  int breaks = WrapTextLines(dc_, u"Ostk\u00fcstenzeitzone", r, u"Arial", 21, lines);
  ASSERT_GE(breaks, 1);
  std::u16string first = lines[0];
  ASSERT_FALSE(first.empty());
  // The shortest prefix that comes within 10 pixels of the width.
  EXPECT_GE(Width(first) + 10, width);
  EXPECT_LT(Width(first.substr(0, first.size() - 1)) + 10, width);
  EXPECT_EQ(std::u16string(lines[0]) + lines[1], u"Ostk\u00fcstenzeitzone ");
}

TEST_F(WrapTest, AlwaysEndsAndNeverWritesPastTheLines) {
  std::u16string narrow;
  // 60 copies of "i " make 120 characters. They fit the 2000-pixel width but not the 31 characters
  // a line holds, so that limit forces the breaks.
  for (int i = 0; i < 60; ++i) narrow += u"i ";
  struct Case {
    std::u16string text;
    int width;
  } cases[] = {
      {u"Fuso orario della zona del Pacifico", 5},  // nothing fits; splits stop at one character
      {u"Fuso orario della zona del Pacifico", 0},
      {u"Fuso orario della zona del Pacifico", -20},
      {narrow, 2000},               // many short words on one wide line
      {u"Montagne Rocheuses", 40},  // a word fits only without its blank
  };
  for (const auto& c : cases) {
    GuardedLines g;
    // Zero-filled as WrapTextLines expects, then the canary is marked so any overrun shows.
    std::memset(&g, 0, sizeof g);
    for (auto& ch : g.canary) ch = u'#';
    RECT r = {0, 0, c.width, 30};
    // Three lines allow at most two breaks. However narrow the width, even 0 or negative, the call
    // must end within them.
    int breaks = WrapTextLines(dc_, c.text.c_str(), r, u"Arial", 21, g.lines, 3);
    EXPECT_GE(breaks, 0);
    EXPECT_LE(breaks, 2) << plat::ToUtf8(c.text) << " in " << c.width;
    for (auto& line : g.lines) EXPECT_EQ(line[kWrapLineChars - 1], 0);
    for (auto ch : g.canary) EXPECT_EQ(ch, u'#');
  }
}

// ---- Time zones -------------------------------------------------------------------

SYSTEMTIME At(int year, int month, int day, int hour, int minute) {
  // Seconds and milliseconds stay 0, so each case starts on a whole minute.
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

LONGLONG Minutes(const SYSTEMTIME& t) {
  FILETIME f;
  SystemTimeToFileTime(&t, &f);
  // A FILETIME counts 100-ns ticks, so one minute is 60 × 10,000,000 = 600,000,000 ticks.
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 600000000ULL);
}

// Zones by index: 0 Hawaii, 2 Pacific, 3 Mountain, 5 Eastern, 7 GMT, 8 W. Europe. For example,
// Pacific to Mountain in winter: 12:00 PST is 20:00 UTC, which is 13:00 MST, a shift of 60. On 20
// March, 12:00 EDT is 16:00 UTC. GMT has not yet moved, so the shift is 240.
TEST_F(SettingsHelpersTest, ApplyTimeZoneKeepsUniversalTime) {
  struct Case {
    const char* what;
    int from, to;
    SYSTEMTIME local;
    int shift;  // minutes the local clock moves
  } cases[] = {
      {"Pacific to Mountain in winter", 2, 3, At(2026, 1, 15, 12, 0), 60},
      {"Mountain to Pacific in winter", 3, 2, At(2026, 1, 15, 12, 0), -60},
      {"Pacific to Mountain in summer", 2, 3, At(2026, 7, 15, 12, 0), 60},
      {"Pacific to Hawaii in summer", 2, 0, At(2026, 7, 15, 12, 0), -180},
      {"Eastern to GMT between their spring changes", 5, 7, At(2026, 3, 20, 12, 0), 240},
      {"GMT to W. Europe", 7, 8, At(2026, 1, 15, 12, 0), 60},
      // The Saturday evening before a change-over: universal time is already Sunday.
      {"Eastern to Pacific before the spring change", 5, 2, At(2026, 3, 7, 22, 30), -180},
      {"Eastern to Pacific before the autumn change", 5, 2, At(2026, 10, 31, 22, 30), -180},
      {"Pacific to Eastern before the autumn change", 2, 5, At(2026, 10, 31, 22, 30), 180},
      {"GMT to W. Europe before the spring change", 7, 8, At(2026, 3, 28, 23, 30), 60},
      {"W. Europe to GMT before the autumn change", 8, 7, At(2026, 10, 24, 23, 30), -60},
  };
  for (const auto& c : cases) {
    ApplyTimeZone(c.from);
    // Set after the source zone is installed, so the local time is read in that zone.
    SetLocalTime(&c.local);
    SYSTEMTIME utcBefore, utcAfter, local;
    GetSystemTime(&utcBefore);
    ApplyTimeZone(c.to);
    GetSystemTime(&utcAfter);
    GetLocalTime(&local);
    EXPECT_EQ(Minutes(local) - Minutes(c.local), c.shift) << c.what;
    EXPECT_EQ(Minutes(utcAfter), Minutes(utcBefore)) << c.what;
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    // The table entry is "Time Zones\" plus the zone name, and those 11 characters are dropped to
    // compare with the installed standard name.
    EXPECT_EQ(std::u16string(tzi.StandardName), std::u16string(g_ZoneKeyTable[c.to]).substr(11)) << c.what;
  }
}

// Zone 3 has lost its key, and 10 and -1 lie outside 0-9. All three are refused, so 12:00 and
// Pacific's bias of 480 minutes (UTC-8) stay.
TEST_F(SettingsHelpersTest, ApplyTimeZoneLeavesTheClockWhenTheZoneIsMissing) {
  ApplyTimeZone(2);
  SYSTEMTIME start = At(2026, 1, 15, 12, 0);
  SetLocalTime(&start);
  ASSERT_EQ(plat::registry::Delete("HKEY_LOCAL_MACHINE\\Time Zones\\Mountain Standard Time"), ERROR_SUCCESS);
  ApplyTimeZone(3);
  ApplyTimeZone(10);
  ApplyTimeZone(-1);
  SYSTEMTIME local;
  GetLocalTime(&local);
  EXPECT_EQ(Minutes(local), Minutes(start));
  TIME_ZONE_INFORMATION tzi;
  GetTimeZoneInformation(&tzi);
  EXPECT_EQ(tzi.Bias, 480);
}

// A damaged database entry is not installed: the clock keeps Pacific and its time, the
// device keeps Pacific for its other programs, and the trace says why.
TEST_F(SettingsHelpersTest, ApplyTimeZoneKeepsTheZoneWhenTheDatabaseEntryMakesNoSense) {
  // Each case damages only Mountain's TZI record. A bias of 144000 minutes is 100 days and a
  // standard bias of 1500 is 25 hours.
  struct Case {
    const char* what;
    std::int32_t bias, standardBias, daylightBias;
    int standardMonth, daylightHour;
  } cases[] = {
      {"a rule in month 13", 420, 0, -60, 13, 2},
      {"a rule at hour 24", 420, 0, -60, 11, 24},
      {"a bias of 100 days", 144000, 0, -60, 11, 2},
      {"the largest bias", INT32_MAX, 0, -60, 11, 2},
      {"the smallest bias", INT32_MIN, 0, -60, 11, 2},
      {"a standard bias of 25 hours", 420, 1500, -60, 11, 2},
      {"the smallest daylight bias", 420, 0, INT32_MIN, 11, 2},
  };
  // Reads the zone record stored under HKLM\Time, which the test checks as well as what
  // GetTimeZoneInformation reports.
  auto storedRecord = [] {
    TIME_ZONE_INFORMATION stored{};
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Time", 0, 0, &key), ERROR_SUCCESS);
    DWORD bytes = sizeof stored;
    RegQueryValueExW(key, u"TimeZoneInformation", nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &bytes);
    RegCloseKey(key);
    return stored;
  };
  const SYSTEMTIME july = At(2026, 7, 15, 12, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the good database first, since the previous case's seed left Mountain damaged.
    plat::device::SeedTimeZones();
    ApplyTimeZone(2);
    SetLocalTime(&july);
    ASSERT_TRUE(
        plat::registry::Seed(MountainTziSeed(c.bias, c.standardBias, c.daylightBias, c.standardMonth, c.daylightHour)));
    // The counts taken here let the checks below look only at what ApplyTimeZone(3) records.
    const size_t clock = journal().Entries("clock").size(), traces = journal().Entries("trace").size();
    ApplyTimeZone(3);
    SYSTEMTIME local;
    GetLocalTime(&local);
    EXPECT_EQ(Minutes(local), Minutes(july));
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(tzi.Bias, 480);
    EXPECT_EQ(storedRecord().Bias, 480);
    EXPECT_EQ(journal().Entries("clock").size(), clock) << "neither installed nor set";
    auto trace = journal().Entries("trace");
    ASSERT_EQ(trace.size(), traces + 1);
    EXPECT_EQ(trace.back().Str("text"),
              "ApplyTimeZone: Time Zones\\Mountain Standard Time makes no sense as a zone; the clock keeps its "
              "zone\r\n");
  }
  // The entry mended: installed.
  plat::device::SeedTimeZones();
  // With the entry mended, Mountain goes in with its standard bias of 420 minutes (UTC-7), both
  // live and stored.
  ApplyTimeZone(3);
  TIME_ZONE_INFORMATION tzi;
  GetTimeZoneInformation(&tzi);
  EXPECT_EQ(tzi.Bias, 420);
  EXPECT_EQ(storedRecord().Bias, 420);
}

// The names are read into fixed 32-character fields. ReadZoneName sets the last character to 0
// after each read, so an unterminated 32-character value comes back as its first 31.
TEST_F(SettingsHelpersTest, ApplyTimeZoneReadsNamesUpToTheirFieldAndNoFurther) {
  struct Case {
    const char* std;
    const char* dlt;
    std::u16string expectedStd, expectedDlt;
  } cases[] = {
      // 31 characters and a short one: both in full.
      {"sz:\"Mountain Standard Time Extended\"", "sz:\"MDT\"", u"Mountain Standard Time Extended", u"MDT"},
      // 32 characters stored without a terminator: cut to the field, still ended.
      {"hex(1):41,00,42,00,43,00,44,00,45,00,46,00,47,00,48,00,49,00,4a,00,4b,00,4c,00,4d,00,4e,00,4f,00,50,00,"
       "51,00,52,00,53,00,54,00,55,00,56,00,57,00,58,00,59,00,5a,00,61,00,62,00,63,00,64,00,65,00,66,00",
       "sz:\"\"", u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", u""},
  };
  for (const auto& c : cases) {
    // Only Std and Dlt are rewritten. The expected bias of 420 shows Mountain's TZI is left as
    // SeedTimeZones made it.
    ASSERT_TRUE(plat::registry::Seed(std::string("[HKLM\\Time Zones\\Mountain Standard Time]\nStd = ") + c.std +
                                     "\nDlt = " + c.dlt + "\n"));
    ApplyTimeZone(3);
    TIME_ZONE_INFORMATION tzi;
    GetTimeZoneInformation(&tzi);
    EXPECT_EQ(std::u16string(tzi.StandardName), c.expectedStd);
    EXPECT_EQ(std::u16string(tzi.DaylightName), c.expectedDlt);
    EXPECT_EQ(tzi.Bias, 420);
  }
}

// AutoDST reaches the registry with no flush, and the clock journal grows because SetAutoDst
// installs the current zone again.
TEST_F(SettingsHelpersTest, SetAutoDstWritesWithoutFlushAndSetsTheZoneAgain) {
  ApplyTimeZone(2);
  int zones = Count("clock");
  SetAutoDst(1);
  HKEY clock = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", 0, 0, &clock), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(RegReadDword(clock, u"AutoDST", &value), 1);
  EXPECT_EQ(value, 1u);
  RegCloseKey(clock);
  EXPECT_EQ(Count("reg.flush"), 0);
  EXPECT_GT(Count("clock"), zones);
}

// ---- Serial number, sounds, backlight ---------------------------------------------

std::string Utf16Bytes(const std::u16string& s) {
  // The string's own bytes, two per character in the host's order: UTF-16 with no byte-order mark
  // added.
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// At most 30 bytes are read. The 24-character number gives 15 characters, "1234-5678-9012-". An
// empty file reads nothing, so the zero fill leaves "". A byte-order mark is kept as text.
TEST_F(SettingsHelpersTest, ReadSerialNumber) {
  struct Case {
    const char* what;
    bool present;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"missing", false, "", u"0000-0000-0000"},
      {"empty", true, "", u""},
      {"exact", true, Utf16Bytes(u"1234-5678-9012"), u"1234-5678-9012"},
      {"long", true, Utf16Bytes(u"1234-5678-9012-3456-7890"), u"1234-5678-9012-"},
      {"with a byte-order mark", true, Utf16Bytes(u"\ufeff1234"), u"\ufeff1234"},
  };
  for (const auto& c : cases) {
    // Removed every time, so a file from an earlier case never answers for a "missing" one.
    std::filesystem::remove(HostPath("DataStorage/K77_ID.txt"));
    if (c.present) WriteHostFile("DataStorage/K77_ID.txt", c.bytes);
    WCHAR serial[60] = {};
    ReadSerialNumber(serial, 60);
    EXPECT_EQ(std::u16string(serial), c.expected) << c.what;
  }
  // A small buffer keeps its terminator.
  WriteHostFile("DataStorage/K77_ID.txt", Utf16Bytes(u"1234-5678-9012"));
  WCHAR small[6] = {};
  // A capacity of 6 allows min(30, 5 × 2) = 10 bytes, so "1234-" is read and the sixth character
  // stays 0.
  ReadSerialNumber(small, 6);
  EXPECT_EQ(std::u16string(small), u"1234-");
}

TEST_F(SettingsHelpersTest, ClickSoundsByKind) {
  // Only kind 1 picks the Back sound. 0, 2 and -1 all give the button sound.
  for (int kind : {1, 0, 2, -1}) PlayClickSound(kind);
  auto sounds = journal().Entries("sound");
  ASSERT_EQ(sounds.size(), 4u);
  EXPECT_EQ(sounds[0].Str("name"), "Qback.wav");
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(sounds[i].Str("name"), "Qbutton.wav");
}

TEST_F(SettingsHelpersTest, BacklightLevelGoesToTheDriver) {
  // With no driver installed, opening the driver fails and the function returns before any journal
  // entry.
  SetBacklightLevel(4);  // no driver yet: nothing happens
  EXPECT_EQ(Count("backlight"), 0);
  plat::device::InstallBacklightDriver();
  SetBacklightLevel(5);
  auto levels = journal().Entries("backlight");
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0].Int("level"), 5);
  EXPECT_EQ(plat::device::BacklightLevel(), 5u);
}

}  // namespace
