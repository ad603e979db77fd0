// How the device clock keeps local time, zones and file times.
#include <cstring>

#include "kernel/errors.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

class TimeTest : public plat::testing::DeviceTest {
 protected:
  TimeTest() { options_.startLocalTime = "2026-03-28 23:59:00"; }
};

TIME_ZONE_INFORMATION CentralEurope() {
  TIME_ZONE_INFORMATION z{};
  z.Bias = -60;
  std::memcpy(z.StandardName, u"CET", 8);
  std::memcpy(z.DaylightName, u"CEST", 10);
  z.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};  // last Sunday of October, 03:00
  z.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};   // last Sunday of March, 02:00
  z.DaylightBias = -60;
  return z;
}

TEST_F(TimeTest, LocalTimeRunsWithTheDeviceClock) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 28);
  EXPECT_EQ(st.wDayOfWeek, 6);  // a Saturday
  Sleep(61 * 1000);
  GetLocalTime(&st);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 1);
}

TEST_F(TimeTest, ChangingTheZoneKeepsLocalTimeAndMovesUtc) {
  SYSTEMTIME before, after, utc;
  GetLocalTime(&before);
  TIME_ZONE_INFORMATION z = CentralEurope();
  ASSERT_TRUE(SetTimeZoneInformation(&z));
  GetLocalTime(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 22);  // standard time: UTC = local - 1 h
  TIME_ZONE_INFORMATION read{};
  EXPECT_EQ(GetTimeZoneInformation(&read), TIME_ZONE_ID_STANDARD);
  EXPECT_EQ(read.Bias, -60);
  auto clock = journal().Entries("clock");
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[0].Str("op"), "zone");
}

TEST_F(TimeTest, DaylightSavingFollowsTheZoneRule) {
  TIME_ZONE_INFORMATION z = CentralEurope();
  SetTimeZoneInformation(&z);
  SYSTEMTIME summer{2026, 7, 0, 1, 12, 0, 0, 0};
  ASSERT_TRUE(SetLocalTime(&summer));
  TIME_ZONE_INFORMATION read{};
  EXPECT_EQ(GetTimeZoneInformation(&read), TIME_ZONE_ID_DAYLIGHT);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 10);
}

// The local clock keeps its standard time when a zone is set; whether daylight saving
// holds is then decided by the new zone's rules, keeping universal time.
TEST_F(TimeTest, SettingAZoneKeepsStandardTimeAndDecidesDaylightSavingAfresh) {
  struct Case {
    const char* what;
    bool zoneBefore;
    SYSTEMTIME local;
    WORD localHour, utcHour;
  } cases[] = {
      {"winter, from no zone", false, {2026, 1, 0, 15, 12, 0, 0, 0}, 12, 11},
      {"summer, from no zone", false, {2026, 7, 0, 15, 12, 0, 0, 0}, 13, 11},
      {"summer, the same zone again", true, {2026, 7, 0, 15, 12, 0, 0, 0}, 12, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIME_ZONE_INFORMATION none{}, z = CentralEurope();
    ASSERT_TRUE(SetTimeZoneInformation(c.zoneBefore ? &z : &none));
    ASSERT_TRUE(SetLocalTime(&c.local));
    ASSERT_TRUE(SetTimeZoneInformation(&z));
    SYSTEMTIME local, utc;
    GetLocalTime(&local);
    GetSystemTime(&utc);
    EXPECT_EQ(local.wHour, c.localHour);
    EXPECT_EQ(utc.wHour, c.utcHour);
  }
}

// No place is a day or more away from universal time: a record whose bias, or bias
// with either season's, goes beyond 24 hours is refused, as is one with a date that
// does not exist (biases found by fuzzing the settings' zone database overflowed 32 bits
// when added). The clock keeps its zone and its time.
TEST_F(TimeTest, AZoneThatMakesNoSenseIsRefusedAndTheClockKeepsItsZone) {
  struct Case {
    const char* what;
    LONG bias, standardBias, daylightBias;
    WORD daylightMonth;
    bool taken;
  } cases[] = {
      {"a day behind, daylight time within it", 1440, 0, -60, 3, true},
      {"a day ahead in standard and daylight time", -1380, 0, -60, 3, true},
      {"a day ahead and an hour more in daylight time", -1440, 0, -60, 3, false},
      {"100 days behind", 144000, 0, -60, 3, false},
      {"the largest bias", INT32_MAX, 0, -60, 3, false},
      {"the smallest bias", INT32_MIN, 0, -60, 3, false},
      {"a standard bias of 25 hours", 0, 1500, -60, 3, false},
      {"the smallest daylight bias", -60, 0, INT32_MIN, 3, false},
      {"biases whose sum overflows 32 bits", 2013266220, 0, 2013296640, 3, false},
      {"daylight time from month 13", -60, 0, -60, 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TIME_ZONE_INFORMATION europe = CentralEurope();
    ASSERT_TRUE(SetTimeZoneInformation(&europe));
    SYSTEMTIME summer{2026, 7, 0, 1, 12, 0, 0, 0};
    ASSERT_TRUE(SetLocalTime(&summer));
    const size_t entries = journal().Entries("clock").size();
    TIME_ZONE_INFORMATION z = CentralEurope();
    z.Bias = c.bias;
    z.StandardBias = c.standardBias;
    z.DaylightBias = c.daylightBias;
    z.DaylightDate.wMonth = c.daylightMonth;
    SetLastError(0);
    EXPECT_EQ(SetTimeZoneInformation(&z), c.taken ? TRUE : FALSE);
    TIME_ZONE_INFORMATION read{};
    GetTimeZoneInformation(&read);
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    if (c.taken) {
      EXPECT_EQ(read.Bias, c.bias);
      EXPECT_EQ(journal().Entries("clock").size(), entries + 1);
      continue;
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(read.Bias, -60);
    EXPECT_EQ(read.DaylightDate.wMonth, 3);
    EXPECT_EQ(local.wHour, 12);
    EXPECT_EQ(utc.wHour, 10);
    EXPECT_EQ(journal().Entries("clock").size(), entries) << "nothing installed";
  }
}

// A file time at the end of the range, shifted by a zone's bias, wraps as the system's
// 64-bit arithmetic does rather than overflowing.
TEST_F(TimeTest, FileTimesAtTheEndOfTheRangeShiftWithoutOverflow) {
  TIME_ZONE_INFORMATION z = CentralEurope();
  z.Bias = 480;
  ASSERT_TRUE(SetTimeZoneInformation(&z));
  const FILETIME last{0xFFFFFFFFu, 0x7FFFFFFFu};
  FILETIME shifted{}, back{};
  ASSERT_TRUE(LocalFileTimeToFileTime(&last, &shifted));
  ASSERT_TRUE(FileTimeToLocalFileTime(&shifted, &back));
  EXPECT_EQ(CompareFileTime(&back, &last), 0);
}

// The last local time a clock can be set to, in the zone furthest behind universal
// time: universal time is a day later, past the last year a date can name, and the
// clock runs on there.
TEST_F(TimeTest, TheLastLocalTimeInTheZoneFurthestBehindRunsOn) {
  TIME_ZONE_INFORMATION z = CentralEurope();
  z.Bias = 1440;
  z.DaylightBias = 0;
  ASSERT_TRUE(SetTimeZoneInformation(&z));
  SYSTEMTIME last{30827, 12, 0, 31, 23, 59, 59, 999}, utc{}, local{};
  ASSERT_TRUE(SetLocalTime(&last));
  Sleep(1000);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wYear, 30828);
  EXPECT_EQ(utc.wDay, 2);
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 30828);
  TIME_ZONE_INFORMATION read{};
  GetTimeZoneInformation(&read);
  EXPECT_EQ(read.Bias, 1440);
}

TEST_F(TimeTest, FileTimesRoundTripAndRejectBadDates) {
  SYSTEMTIME st{2024, 2, 0, 29, 13, 14, 15, 16}, back{};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(back.wMilliseconds, 16);
  SYSTEMTIME epoch{1601, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToFileTime(&epoch, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0u);
  EXPECT_EQ(ft.dwHighDateTime, 0u);
  SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
  EXPECT_FALSE(SetLocalTime(&bad));
}

}  // namespace
