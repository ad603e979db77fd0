// The device clock with the ten zones of the device's time-zone database: local and
// universal time around every daylight-saving change-over of 2026 and 2027, the running
// clock through them, and the AutoDST switch.
#include "device/time_zones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kernel/sched.h"
#include "kernel/time.h"
#include "registry/registry.h"
#include "testing/device_test.h"

namespace {

// Indexed by the zone numbers the cases use, 0 Hawaiian through 9 FLE, in the order SeedTimeZones
// writes them, so kPacific 2 and kWEurope 8 pick the matching keys under HKEY_LOCAL_MACHINE.
const char16_t* const kZoneKeys[] = {
    u"Time Zones\\Hawaiian Standard Time", u"Time Zones\\Alaskan Standard Time", u"Time Zones\\Pacific Standard Time",
    u"Time Zones\\Mountain Standard Time", u"Time Zones\\Central Standard Time", u"Time Zones\\Eastern Standard Time",
    u"Time Zones\\Atlantic Standard Time", u"Time Zones\\GMT Standard Time",     u"Time Zones\\W. Europe Standard Time",
    u"Time Zones\\FLE Standard Time",
};
constexpr int kPacific = 2, kWEurope = 8;

// A zone's record as the database holds it: TZI is bias, standard bias, daylight bias,
// then the standard and the daylight date.
TIME_ZONE_INFORMATION SeededZone(int zone) {
  // Zero-filled, so DaylightName, which is never read here, stays empty; the device's stored
  // record is later compared byte for byte with this one.
  TIME_ZONE_INFORMATION z{};
  HKEY key = nullptr;
  // EXPECT rather than ASSERT: googletest's ASSERT macros return from the function, which needs a
  // void return type.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kZoneKeys[zone], 0, 0, &key), ERROR_SUCCESS);
  // 44 bytes: three 4-byte biases and two 16-byte SYSTEMTIME dates.
  BYTE tzi[44] = {};
  DWORD bytes = sizeof tzi;
  EXPECT_EQ(RegQueryValueExW(key, u"TZI", nullptr, nullptr, tzi, &bytes), ERROR_SUCCESS);
  // The byte count is reset to the name's capacity of 32 UTF-16 units, so a longer Std value
  // cannot overrun StandardName.
  bytes = sizeof z.StandardName;
  RegQueryValueExW(key, u"Std", nullptr, nullptr, reinterpret_cast<BYTE*>(z.StandardName), &bytes);
  RegCloseKey(key);
  // Offsets follow the TZI layout: biases at 0, 4 and 8, the standard date at 12 and the daylight
  // date at 28. For Pacific this gives Bias 480, StandardBias 0 and DaylightBias -60, in minutes.
  std::memcpy(&z.Bias, tzi, 4);
  std::memcpy(&z.StandardBias, tzi + 4, 4);
  std::memcpy(&z.DaylightBias, tzi + 8, 4);
  std::memcpy(&z.StandardDate, tzi + 12, 16);
  std::memcpy(&z.DaylightDate, tzi + 28, 16);
  return z;
}

// Fields the text leaves out stay 0, so "HH:MM" reads with 0 seconds; nothing is range-checked.
SYSTEMTIME At(const std::string& text) {  // "YYYY-MM-DD HH:MM[:SS]"
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  // The initializer follows SYSTEMTIME's field order: year, month, day of week, day, hour, minute,
  // second, milliseconds; day of week and milliseconds are always 0.
  return SYSTEMTIME{static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                    static_cast<WORD>(mi), static_cast<WORD>(s),  0};
}

// Seconds and milliseconds are dropped, so two times compare equal as text when they agree to the
// minute; the real-time test depends on that.
std::string Text(const SYSTEMTIME& st) {  // to the minute, as At reads it
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
  return buf;
}

// Local time through the installed zone and its daylight state.
std::string Local() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return Text(st);
}

// Universal time, which setting or changing a zone must never move.
std::string Universal() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return Text(st);
}

// Every test on this fixture starts with the ten zones seeded into its device's registry, which
// also gives the clock its AutoDST reader and the store for the installed zone under HKLM\Time.
class DeviceClockTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    plat::device::SeedTimeZones();
  }
  // Installs a seeded zone as a program would; this is the moment AutoDST is read and the zone
  // with its switch is stored under HKLM\Time.
  void Install(int zone) {
    TIME_ZONE_INFORMATION z = SeededZone(zone);
    ASSERT_TRUE(SetTimeZoneInformation(&z));
  }
  // True only while the clock reports daylight time; every other result, including that of a zone
  // without rules, reads as false.
  bool Daylight() {
    TIME_ZONE_INFORMATION z;
    return GetTimeZoneInformation(&z) == TIME_ZONE_ID_DAYLIGHT;
  }
};

// Which setter a case uses: kByUtc calls SetSystemTime, kByLocal calls SetLocalTime.
enum By { kByUtc, kByLocal };

// Expectations from the IANA rules of the zone each record stands for (Pacific/Honolulu,
// America/Anchorage, Los_Angeles, Denver, Chicago, New_York, Halifax, Europe/London,
// Berlin, Helsinki). Each change-over: universal instants 6 h 30 and 30 min before it and
// 30 min after; local times before, inside and after the skipped or repeated hour. A
// skipped local time is read as standard time; a repeated one is its first occurrence.
TEST_F(DeviceClockTest, LocalAndUniversalTimeFollowTheRulesOfEverySeededZone) {
  // Worked example for Pacific, bias 480 and daylight bias -60: local 02:30 on the spring
  // change-over day lies in the skipped hour and is read as standard time, so universal time is
  // 02:30 + 8 h = 10:30. That is past the 10:00 UTC change-over, so local time reads 03:30, in
  // daylight time.
  struct Case {
    int zone;
    By by;
    const char* set;
    const char* local;
    const char* utc;
    bool daylight;
  } cases[] = {
      // Hawaiian, spring 2026
      {0, kByUtc, "2026-03-08 03:30", "2026-03-07 17:30", "2026-03-08 03:30", false},
      {0, kByUtc, "2026-03-08 09:30", "2026-03-07 23:30", "2026-03-08 09:30", false},
      {0, kByUtc, "2026-03-08 10:30", "2026-03-08 00:30", "2026-03-08 10:30", false},
      // Alaskan, spring 2026
      {1, kByUtc, "2026-03-08 04:30", "2026-03-07 19:30", "2026-03-08 04:30", false},
      {1, kByUtc, "2026-03-08 10:30", "2026-03-08 01:30", "2026-03-08 10:30", false},
      {1, kByUtc, "2026-03-08 11:30", "2026-03-08 03:30", "2026-03-08 11:30", true},
      {1, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 10:30", false},
      {1, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 11:30", true},
      {1, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 11:30", true},
      // Alaskan, autumn 2026
      {1, kByUtc, "2026-11-01 03:30", "2026-10-31 19:30", "2026-11-01 03:30", true},
      {1, kByUtc, "2026-11-01 09:30", "2026-11-01 01:30", "2026-11-01 09:30", true},
      {1, kByUtc, "2026-11-01 10:30", "2026-11-01 01:30", "2026-11-01 10:30", false},
      {1, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 08:30", true},
      {1, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 09:30", true},
      {1, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 11:30", false},
      // Alaskan, spring 2027
      {1, kByUtc, "2027-03-14 04:30", "2027-03-13 19:30", "2027-03-14 04:30", false},
      {1, kByUtc, "2027-03-14 10:30", "2027-03-14 01:30", "2027-03-14 10:30", false},
      {1, kByUtc, "2027-03-14 11:30", "2027-03-14 03:30", "2027-03-14 11:30", true},
      {1, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 10:30", false},
      {1, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 11:30", true},
      {1, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 11:30", true},
      // Alaskan, autumn 2027
      {1, kByUtc, "2027-11-07 03:30", "2027-11-06 19:30", "2027-11-07 03:30", true},
      {1, kByUtc, "2027-11-07 09:30", "2027-11-07 01:30", "2027-11-07 09:30", true},
      {1, kByUtc, "2027-11-07 10:30", "2027-11-07 01:30", "2027-11-07 10:30", false},
      {1, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 08:30", true},
      {1, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 09:30", true},
      {1, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 11:30", false},
      // Pacific, spring 2026
      {2, kByUtc, "2026-03-08 03:30", "2026-03-07 19:30", "2026-03-08 03:30", false},
      {2, kByUtc, "2026-03-08 09:30", "2026-03-08 01:30", "2026-03-08 09:30", false},
      {2, kByUtc, "2026-03-08 10:30", "2026-03-08 03:30", "2026-03-08 10:30", true},
      {2, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 09:30", false},
      {2, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 10:30", true},
      {2, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 10:30", true},
      // Pacific, autumn 2026
      {2, kByUtc, "2026-11-01 02:30", "2026-10-31 19:30", "2026-11-01 02:30", true},
      {2, kByUtc, "2026-11-01 08:30", "2026-11-01 01:30", "2026-11-01 08:30", true},
      {2, kByUtc, "2026-11-01 09:30", "2026-11-01 01:30", "2026-11-01 09:30", false},
      {2, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 07:30", true},
      {2, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 08:30", true},
      {2, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 10:30", false},
      // Pacific, spring 2027
      {2, kByUtc, "2027-03-14 03:30", "2027-03-13 19:30", "2027-03-14 03:30", false},
      {2, kByUtc, "2027-03-14 09:30", "2027-03-14 01:30", "2027-03-14 09:30", false},
      {2, kByUtc, "2027-03-14 10:30", "2027-03-14 03:30", "2027-03-14 10:30", true},
      {2, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 09:30", false},
      {2, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 10:30", true},
      {2, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 10:30", true},
      // Pacific, autumn 2027
      {2, kByUtc, "2027-11-07 02:30", "2027-11-06 19:30", "2027-11-07 02:30", true},
      {2, kByUtc, "2027-11-07 08:30", "2027-11-07 01:30", "2027-11-07 08:30", true},
      {2, kByUtc, "2027-11-07 09:30", "2027-11-07 01:30", "2027-11-07 09:30", false},
      {2, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 07:30", true},
      {2, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 08:30", true},
      {2, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 10:30", false},
      // Mountain, spring 2026
      {3, kByUtc, "2026-03-08 02:30", "2026-03-07 19:30", "2026-03-08 02:30", false},
      {3, kByUtc, "2026-03-08 08:30", "2026-03-08 01:30", "2026-03-08 08:30", false},
      {3, kByUtc, "2026-03-08 09:30", "2026-03-08 03:30", "2026-03-08 09:30", true},
      {3, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 08:30", false},
      {3, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 09:30", true},
      {3, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 09:30", true},
      // Mountain, autumn 2026
      {3, kByUtc, "2026-11-01 01:30", "2026-10-31 19:30", "2026-11-01 01:30", true},
      {3, kByUtc, "2026-11-01 07:30", "2026-11-01 01:30", "2026-11-01 07:30", true},
      {3, kByUtc, "2026-11-01 08:30", "2026-11-01 01:30", "2026-11-01 08:30", false},
      {3, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 06:30", true},
      {3, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 07:30", true},
      {3, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 09:30", false},
      // Mountain, spring 2027
      {3, kByUtc, "2027-03-14 02:30", "2027-03-13 19:30", "2027-03-14 02:30", false},
      {3, kByUtc, "2027-03-14 08:30", "2027-03-14 01:30", "2027-03-14 08:30", false},
      {3, kByUtc, "2027-03-14 09:30", "2027-03-14 03:30", "2027-03-14 09:30", true},
      {3, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 08:30", false},
      {3, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 09:30", true},
      {3, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 09:30", true},
      // Mountain, autumn 2027
      {3, kByUtc, "2027-11-07 01:30", "2027-11-06 19:30", "2027-11-07 01:30", true},
      {3, kByUtc, "2027-11-07 07:30", "2027-11-07 01:30", "2027-11-07 07:30", true},
      {3, kByUtc, "2027-11-07 08:30", "2027-11-07 01:30", "2027-11-07 08:30", false},
      {3, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 06:30", true},
      {3, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 07:30", true},
      {3, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 09:30", false},
      // Central, spring 2026
      {4, kByUtc, "2026-03-08 01:30", "2026-03-07 19:30", "2026-03-08 01:30", false},
      {4, kByUtc, "2026-03-08 07:30", "2026-03-08 01:30", "2026-03-08 07:30", false},
      {4, kByUtc, "2026-03-08 08:30", "2026-03-08 03:30", "2026-03-08 08:30", true},
      {4, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 07:30", false},
      {4, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 08:30", true},
      {4, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 08:30", true},
      // Central, autumn 2026
      {4, kByUtc, "2026-11-01 00:30", "2026-10-31 19:30", "2026-11-01 00:30", true},
      {4, kByUtc, "2026-11-01 06:30", "2026-11-01 01:30", "2026-11-01 06:30", true},
      {4, kByUtc, "2026-11-01 07:30", "2026-11-01 01:30", "2026-11-01 07:30", false},
      {4, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 05:30", true},
      {4, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 06:30", true},
      {4, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 08:30", false},
      // Central, spring 2027
      {4, kByUtc, "2027-03-14 01:30", "2027-03-13 19:30", "2027-03-14 01:30", false},
      {4, kByUtc, "2027-03-14 07:30", "2027-03-14 01:30", "2027-03-14 07:30", false},
      {4, kByUtc, "2027-03-14 08:30", "2027-03-14 03:30", "2027-03-14 08:30", true},
      {4, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 07:30", false},
      {4, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 08:30", true},
      {4, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 08:30", true},
      // Central, autumn 2027
      {4, kByUtc, "2027-11-07 00:30", "2027-11-06 19:30", "2027-11-07 00:30", true},
      {4, kByUtc, "2027-11-07 06:30", "2027-11-07 01:30", "2027-11-07 06:30", true},
      {4, kByUtc, "2027-11-07 07:30", "2027-11-07 01:30", "2027-11-07 07:30", false},
      {4, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 05:30", true},
      {4, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 06:30", true},
      {4, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 08:30", false},
      // Eastern, spring 2026
      {5, kByUtc, "2026-03-08 00:30", "2026-03-07 19:30", "2026-03-08 00:30", false},
      {5, kByUtc, "2026-03-08 06:30", "2026-03-08 01:30", "2026-03-08 06:30", false},
      {5, kByUtc, "2026-03-08 07:30", "2026-03-08 03:30", "2026-03-08 07:30", true},
      {5, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 06:30", false},
      {5, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 07:30", true},
      {5, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 07:30", true},
      // Eastern, autumn 2026
      {5, kByUtc, "2026-10-31 23:30", "2026-10-31 19:30", "2026-10-31 23:30", true},
      {5, kByUtc, "2026-11-01 05:30", "2026-11-01 01:30", "2026-11-01 05:30", true},
      {5, kByUtc, "2026-11-01 06:30", "2026-11-01 01:30", "2026-11-01 06:30", false},
      {5, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 04:30", true},
      {5, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 05:30", true},
      {5, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 07:30", false},
      // Eastern, spring 2027
      {5, kByUtc, "2027-03-14 00:30", "2027-03-13 19:30", "2027-03-14 00:30", false},
      {5, kByUtc, "2027-03-14 06:30", "2027-03-14 01:30", "2027-03-14 06:30", false},
      {5, kByUtc, "2027-03-14 07:30", "2027-03-14 03:30", "2027-03-14 07:30", true},
      {5, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 06:30", false},
      {5, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 07:30", true},
      {5, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 07:30", true},
      // Eastern, autumn 2027
      {5, kByUtc, "2027-11-06 23:30", "2027-11-06 19:30", "2027-11-06 23:30", true},
      {5, kByUtc, "2027-11-07 05:30", "2027-11-07 01:30", "2027-11-07 05:30", true},
      {5, kByUtc, "2027-11-07 06:30", "2027-11-07 01:30", "2027-11-07 06:30", false},
      {5, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 04:30", true},
      {5, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 05:30", true},
      {5, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 07:30", false},
      // Atlantic, spring 2026
      {6, kByUtc, "2026-03-07 23:30", "2026-03-07 19:30", "2026-03-07 23:30", false},
      {6, kByUtc, "2026-03-08 05:30", "2026-03-08 01:30", "2026-03-08 05:30", false},
      {6, kByUtc, "2026-03-08 06:30", "2026-03-08 03:30", "2026-03-08 06:30", true},
      {6, kByLocal, "2026-03-08 01:30", "2026-03-08 01:30", "2026-03-08 05:30", false},
      {6, kByLocal, "2026-03-08 02:30", "2026-03-08 03:30", "2026-03-08 06:30", true},
      {6, kByLocal, "2026-03-08 03:30", "2026-03-08 03:30", "2026-03-08 06:30", true},
      // Atlantic, autumn 2026
      {6, kByUtc, "2026-10-31 22:30", "2026-10-31 19:30", "2026-10-31 22:30", true},
      {6, kByUtc, "2026-11-01 04:30", "2026-11-01 01:30", "2026-11-01 04:30", true},
      {6, kByUtc, "2026-11-01 05:30", "2026-11-01 01:30", "2026-11-01 05:30", false},
      {6, kByLocal, "2026-11-01 00:30", "2026-11-01 00:30", "2026-11-01 03:30", true},
      {6, kByLocal, "2026-11-01 01:30", "2026-11-01 01:30", "2026-11-01 04:30", true},
      {6, kByLocal, "2026-11-01 02:30", "2026-11-01 02:30", "2026-11-01 06:30", false},
      // Atlantic, spring 2027
      {6, kByUtc, "2027-03-13 23:30", "2027-03-13 19:30", "2027-03-13 23:30", false},
      {6, kByUtc, "2027-03-14 05:30", "2027-03-14 01:30", "2027-03-14 05:30", false},
      {6, kByUtc, "2027-03-14 06:30", "2027-03-14 03:30", "2027-03-14 06:30", true},
      {6, kByLocal, "2027-03-14 01:30", "2027-03-14 01:30", "2027-03-14 05:30", false},
      {6, kByLocal, "2027-03-14 02:30", "2027-03-14 03:30", "2027-03-14 06:30", true},
      {6, kByLocal, "2027-03-14 03:30", "2027-03-14 03:30", "2027-03-14 06:30", true},
      // Atlantic, autumn 2027
      {6, kByUtc, "2027-11-06 22:30", "2027-11-06 19:30", "2027-11-06 22:30", true},
      {6, kByUtc, "2027-11-07 04:30", "2027-11-07 01:30", "2027-11-07 04:30", true},
      {6, kByUtc, "2027-11-07 05:30", "2027-11-07 01:30", "2027-11-07 05:30", false},
      {6, kByLocal, "2027-11-07 00:30", "2027-11-07 00:30", "2027-11-07 03:30", true},
      {6, kByLocal, "2027-11-07 01:30", "2027-11-07 01:30", "2027-11-07 04:30", true},
      {6, kByLocal, "2027-11-07 02:30", "2027-11-07 02:30", "2027-11-07 06:30", false},
      // GMT, spring 2026
      {7, kByUtc, "2026-03-28 18:30", "2026-03-28 18:30", "2026-03-28 18:30", false},
      {7, kByUtc, "2026-03-29 00:30", "2026-03-29 00:30", "2026-03-29 00:30", false},
      {7, kByUtc, "2026-03-29 01:30", "2026-03-29 02:30", "2026-03-29 01:30", true},
      {7, kByLocal, "2026-03-29 00:30", "2026-03-29 00:30", "2026-03-29 00:30", false},
      {7, kByLocal, "2026-03-29 01:30", "2026-03-29 02:30", "2026-03-29 01:30", true},
      {7, kByLocal, "2026-03-29 02:30", "2026-03-29 02:30", "2026-03-29 01:30", true},
      // GMT, autumn 2026
      {7, kByUtc, "2026-10-24 18:30", "2026-10-24 19:30", "2026-10-24 18:30", true},
      {7, kByUtc, "2026-10-25 00:30", "2026-10-25 01:30", "2026-10-25 00:30", true},
      {7, kByUtc, "2026-10-25 01:30", "2026-10-25 01:30", "2026-10-25 01:30", false},
      {7, kByLocal, "2026-10-25 00:30", "2026-10-25 00:30", "2026-10-24 23:30", true},
      {7, kByLocal, "2026-10-25 01:30", "2026-10-25 01:30", "2026-10-25 00:30", true},
      {7, kByLocal, "2026-10-25 02:30", "2026-10-25 02:30", "2026-10-25 02:30", false},
      // GMT, spring 2027
      {7, kByUtc, "2027-03-27 18:30", "2027-03-27 18:30", "2027-03-27 18:30", false},
      {7, kByUtc, "2027-03-28 00:30", "2027-03-28 00:30", "2027-03-28 00:30", false},
      {7, kByUtc, "2027-03-28 01:30", "2027-03-28 02:30", "2027-03-28 01:30", true},
      {7, kByLocal, "2027-03-28 00:30", "2027-03-28 00:30", "2027-03-28 00:30", false},
      {7, kByLocal, "2027-03-28 01:30", "2027-03-28 02:30", "2027-03-28 01:30", true},
      {7, kByLocal, "2027-03-28 02:30", "2027-03-28 02:30", "2027-03-28 01:30", true},
      // GMT, autumn 2027
      {7, kByUtc, "2027-10-30 18:30", "2027-10-30 19:30", "2027-10-30 18:30", true},
      {7, kByUtc, "2027-10-31 00:30", "2027-10-31 01:30", "2027-10-31 00:30", true},
      {7, kByUtc, "2027-10-31 01:30", "2027-10-31 01:30", "2027-10-31 01:30", false},
      {7, kByLocal, "2027-10-31 00:30", "2027-10-31 00:30", "2027-10-30 23:30", true},
      {7, kByLocal, "2027-10-31 01:30", "2027-10-31 01:30", "2027-10-31 00:30", true},
      {7, kByLocal, "2027-10-31 02:30", "2027-10-31 02:30", "2027-10-31 02:30", false},
      // W. Europe, spring 2026
      {8, kByUtc, "2026-03-28 18:30", "2026-03-28 19:30", "2026-03-28 18:30", false},
      {8, kByUtc, "2026-03-29 00:30", "2026-03-29 01:30", "2026-03-29 00:30", false},
      {8, kByUtc, "2026-03-29 01:30", "2026-03-29 03:30", "2026-03-29 01:30", true},
      {8, kByLocal, "2026-03-29 01:30", "2026-03-29 01:30", "2026-03-29 00:30", false},
      {8, kByLocal, "2026-03-29 02:30", "2026-03-29 03:30", "2026-03-29 01:30", true},
      {8, kByLocal, "2026-03-29 03:30", "2026-03-29 03:30", "2026-03-29 01:30", true},
      // W. Europe, autumn 2026
      {8, kByUtc, "2026-10-24 18:30", "2026-10-24 20:30", "2026-10-24 18:30", true},
      {8, kByUtc, "2026-10-25 00:30", "2026-10-25 02:30", "2026-10-25 00:30", true},
      {8, kByUtc, "2026-10-25 01:30", "2026-10-25 02:30", "2026-10-25 01:30", false},
      {8, kByLocal, "2026-10-25 01:30", "2026-10-25 01:30", "2026-10-24 23:30", true},
      {8, kByLocal, "2026-10-25 02:30", "2026-10-25 02:30", "2026-10-25 00:30", true},
      {8, kByLocal, "2026-10-25 03:30", "2026-10-25 03:30", "2026-10-25 02:30", false},
      // W. Europe, spring 2027
      {8, kByUtc, "2027-03-27 18:30", "2027-03-27 19:30", "2027-03-27 18:30", false},
      {8, kByUtc, "2027-03-28 00:30", "2027-03-28 01:30", "2027-03-28 00:30", false},
      {8, kByUtc, "2027-03-28 01:30", "2027-03-28 03:30", "2027-03-28 01:30", true},
      {8, kByLocal, "2027-03-28 01:30", "2027-03-28 01:30", "2027-03-28 00:30", false},
      {8, kByLocal, "2027-03-28 02:30", "2027-03-28 03:30", "2027-03-28 01:30", true},
      {8, kByLocal, "2027-03-28 03:30", "2027-03-28 03:30", "2027-03-28 01:30", true},
      // W. Europe, autumn 2027
      {8, kByUtc, "2027-10-30 18:30", "2027-10-30 20:30", "2027-10-30 18:30", true},
      {8, kByUtc, "2027-10-31 00:30", "2027-10-31 02:30", "2027-10-31 00:30", true},
      {8, kByUtc, "2027-10-31 01:30", "2027-10-31 02:30", "2027-10-31 01:30", false},
      {8, kByLocal, "2027-10-31 01:30", "2027-10-31 01:30", "2027-10-30 23:30", true},
      {8, kByLocal, "2027-10-31 02:30", "2027-10-31 02:30", "2027-10-31 00:30", true},
      {8, kByLocal, "2027-10-31 03:30", "2027-10-31 03:30", "2027-10-31 02:30", false},
      // FLE, spring 2026
      {9, kByUtc, "2026-03-28 18:30", "2026-03-28 20:30", "2026-03-28 18:30", false},
      {9, kByUtc, "2026-03-29 00:30", "2026-03-29 02:30", "2026-03-29 00:30", false},
      {9, kByUtc, "2026-03-29 01:30", "2026-03-29 04:30", "2026-03-29 01:30", true},
      {9, kByLocal, "2026-03-29 02:30", "2026-03-29 02:30", "2026-03-29 00:30", false},
      {9, kByLocal, "2026-03-29 03:30", "2026-03-29 04:30", "2026-03-29 01:30", true},
      {9, kByLocal, "2026-03-29 04:30", "2026-03-29 04:30", "2026-03-29 01:30", true},
      // FLE, autumn 2026
      {9, kByUtc, "2026-10-24 18:30", "2026-10-24 21:30", "2026-10-24 18:30", true},
      {9, kByUtc, "2026-10-25 00:30", "2026-10-25 03:30", "2026-10-25 00:30", true},
      {9, kByUtc, "2026-10-25 01:30", "2026-10-25 03:30", "2026-10-25 01:30", false},
      {9, kByLocal, "2026-10-25 02:30", "2026-10-25 02:30", "2026-10-24 23:30", true},
      {9, kByLocal, "2026-10-25 03:30", "2026-10-25 03:30", "2026-10-25 00:30", true},
      {9, kByLocal, "2026-10-25 04:30", "2026-10-25 04:30", "2026-10-25 02:30", false},
      // FLE, spring 2027
      {9, kByUtc, "2027-03-27 18:30", "2027-03-27 20:30", "2027-03-27 18:30", false},
      {9, kByUtc, "2027-03-28 00:30", "2027-03-28 02:30", "2027-03-28 00:30", false},
      {9, kByUtc, "2027-03-28 01:30", "2027-03-28 04:30", "2027-03-28 01:30", true},
      {9, kByLocal, "2027-03-28 02:30", "2027-03-28 02:30", "2027-03-28 00:30", false},
      {9, kByLocal, "2027-03-28 03:30", "2027-03-28 04:30", "2027-03-28 01:30", true},
      {9, kByLocal, "2027-03-28 04:30", "2027-03-28 04:30", "2027-03-28 01:30", true},
      // FLE, autumn 2027
      {9, kByUtc, "2027-10-30 18:30", "2027-10-30 21:30", "2027-10-30 18:30", true},
      {9, kByUtc, "2027-10-31 00:30", "2027-10-31 03:30", "2027-10-31 00:30", true},
      {9, kByUtc, "2027-10-31 01:30", "2027-10-31 03:30", "2027-10-31 01:30", false},
      {9, kByLocal, "2027-10-31 02:30", "2027-10-31 02:30", "2027-10-30 23:30", true},
      {9, kByLocal, "2027-10-31 03:30", "2027-10-31 03:30", "2027-10-31 00:30", true},
      {9, kByLocal, "2027-10-31 04:30", "2027-10-31 04:30", "2027-10-31 02:30", false},
  };
  // The zone is installed again for every case, before the time is set, so each case reads its
  // time in its own zone and no case depends on the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zone) + (c.by == kByUtc ? " UTC " : " local ") + c.set);
    Install(c.zone);
    const SYSTEMTIME set = At(c.set);
    // A by-local case goes through the zone's rules on the way in; a by-UTC case is stored as
    // given.
    ASSERT_TRUE(c.by == kByUtc ? SetSystemTime(&set) : SetLocalTime(&set));
    // Autumn example, Pacific local 01:30 on the change-over day: the repeated hour is taken at
    // its first, daylight occurrence, so universal time is 01:30 + 7 h = 08:30, while local 02:30,
    // past the repeat, is standard time and gives 10:30.
    EXPECT_EQ(Local(), c.local);
    EXPECT_EQ(Universal(), c.utc);
    // Hawaiian has no rules, so every one of its cases expects standard time.
    EXPECT_EQ(Daylight(), c.daylight);
  }
}

// Universal time is the clock's own: what is set is what is read, every 10 minutes of
// the days around each change-over.
TEST_F(DeviceClockTest, SystemTimeReadsBackAsSetAroundEveryChangeOver) {
  // Each day is the day before a change-over of the seeded rules, so the three days that start at
  // its midnight UTC span that change-over.
  const char* const days[] = {"2026-03-07", "2026-03-28", "2026-10-24", "2026-10-31",
                              "2027-03-13", "2027-03-27", "2027-10-30", "2027-11-06"};
  FILETIME ft;
  for (int zone = 0; zone < 10; ++zone) {
    Install(zone);
    for (const char* day : days) {
      SYSTEMTIME first = At(std::string(day) + " 00:00");
      ASSERT_TRUE(SystemTimeToFileTime(&first, &ft));
      const ULONGLONG start = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
      // 3 × 24 × 60 = 4320 minutes in steps of 10 give 432 instants per day, 34 560 set-and-read
      // pairs over the eight days and ten zones.
      for (ULONGLONG minute = 0; minute < 3 * 24 * 60; minute += 10) {
        // FILETIME counts 100-nanosecond ticks, so one minute is 60 × 10 000 000 = 600 000 000
        // ticks.
        const ULONGLONG ticks = start + minute * 600000000ULL;
        // Low 32 bits first, as FILETIME holds them; ft is reused as scratch once start has been
        // taken from it.
        ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME set, back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &set));
        ASSERT_TRUE(SetSystemTime(&set));
        GetSystemTime(&back);
        // Universal time must read back unchanged to the minute, whatever zone is installed and
        // whether or not the instant falls in a skipped or repeated local hour.
        ASSERT_EQ(Text(back), Text(set)) << "zone " << zone;
      }
    }
  }
}

// On virtual time: two minutes across each change-over. Universal time runs on by those
// two minutes; the change-over is journaled at its moment.
TEST_F(DeviceClockTest, TheRunningClockChangesOverWithUniversalTimeRunningOn) {
  // Worked example, Pacific spring: local 01:59 in standard time is 09:59 UTC; the change-over
  // falls at 10:00 UTC, one minute in, so local time jumps to 03:00 and reads 03:01 at the end. In
  // autumn 01:59 in daylight time is 08:59 UTC, and at 09:00 UTC local time goes back to 01:00. W.
  // Europe changes at 01:00 UTC: local 01:59 standard becomes 03:00, local 02:59 daylight becomes
  // 02:00.
  struct Case {
    int zone;
    const char* start;      // local, a minute before the change-over
    const char* after;      // local, two minutes later
    const char* utc;        // at the start
    const char* utcAfter;   // two minutes later
    const char* changedAt;  // local, as the change-over shows it
    bool daylight;
  } cases[] = {
      {kPacific, "2026-03-08 01:59", "2026-03-08 03:01", "2026-03-08 09:59", "2026-03-08 10:01", "2026-03-08 03:00:00",
       true},
      {kPacific, "2026-11-01 01:59", "2026-11-01 01:01", "2026-11-01 08:59", "2026-11-01 09:01", "2026-11-01 01:00:00",
       false},
      {kWEurope, "2026-03-29 01:59", "2026-03-29 03:01", "2026-03-29 00:59", "2026-03-29 01:01", "2026-03-29 03:00:00",
       true},
      {kWEurope, "2026-10-25 02:59", "2026-10-25 02:01", "2026-10-25 00:59", "2026-10-25 01:01", "2026-10-25 02:00:00",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Install(c.zone);
    const SYSTEMTIME start = At(c.start);
    ASSERT_TRUE(SetLocalTime(&start));
    ASSERT_EQ(Universal(), c.utc);
    // Counted before the sleep, so entries from installing the zone and setting the time are left
    // out; exactly one entry, the change-over, must come during the two minutes.
    const size_t before = journal().Entries("clock").size();
    const std::uint64_t t0 = plat::NowMs();
    // Passes 120 000 ms of device time in one call; the change-over inside it must still be found.
    Sleep(2 * 60 * 1000);
    EXPECT_EQ(Local(), c.after);
    EXPECT_EQ(Universal(), c.utcAfter);
    EXPECT_EQ(Daylight(), c.daylight);
    auto clock = journal().Entries("clock");
    ASSERT_EQ(clock.size(), before + 1);
    EXPECT_EQ(clock.back().Str("op"), "changeover");
    EXPECT_EQ(clock.back().Str("local"), c.changedAt);
    EXPECT_EQ(clock.back().Bool("daylight"), c.daylight);
    // The entry carries the device time of the change-over itself, one minute after the start, not
    // the end of the sleep.
    EXPECT_EQ(clock.back().t, t0 + 60 * 1000);
  }
}

// A year in one wait: both change-overs are journaled, each at its own moment.
TEST_F(DeviceClockTest, AYearInOneWaitJournalsBothChangeOversAtTheirMoments) {
  Install(kPacific);
  const SYSTEMTIME start = At("2026-01-01 00:00");
  ASSERT_TRUE(SetLocalTime(&start));  // 08:00 UTC
  // One call advances 365 days of 24 hours; each change-over inside it must be journaled at its
  // own moment, not at the end of the advance.
  device().clock().Advance(365ULL * 24 * 3600 * 1000);
  EXPECT_EQ(Local(), "2027-01-01 00:00");
  auto changes = journal().Entries("clock");
  // Keeps only the change-over entries, leaving out any other clock entry from installing the zone
  // and setting the time.
  changes.erase(std::remove_if(changes.begin(), changes.end(),
                               [](const plat::JournalEntry& e) { return e.Str("op") != "changeover"; }),
                changes.end());
  ASSERT_EQ(changes.size(), 2u);
  const std::uint64_t hour = 3600 * 1000, day = 24 * hour;
  // Counted from 08:00 UTC on the first day: the spring change-over at 10:00 UTC comes 66 days (31
  // + 28 + 7) and 2 hours later.
  EXPECT_EQ(changes[0].Str("utc"), "2026-03-08 10:00:00");
  EXPECT_EQ(changes[0].t, (31 + 28 + 7) * day + 2 * hour);  // from 2026-01-01 08:00 UTC
  EXPECT_EQ(changes[1].Str("utc"), "2026-11-01 09:00:00");
  // The autumn one at 09:00 UTC falls 304 days in (365 less the 61 days of November and December)
  // and one hour after 08:00.
  EXPECT_EQ(changes[1].t, (365 - 61) * day + 1 * hour);
}

// AutoDST is read when the zone is set, as the settings' daylight button does it: 0 keeps
// standard time all year; any other value, or none, applies the rules. Universal time
// stays as it was.
TEST_F(DeviceClockTest, AutoDstTakesEffectWhenTheZoneIsSet) {
  // Only a DWORD of 0 keeps standard time; 1 and 2 both apply the rules, since any nonzero DWORD
  // does, and sz:"0" is text, which counts as no value at all.
  struct Case {
    const char* what;
    const char* value;  // the registry seed's form; empty: no value
    bool daylight;
  } cases[] = {
      {"missing", "", true},    {"zero", "dword:0", false},        {"one", "dword:1", true},
      {"two", "dword:2", true}, {"not a DWORD", "sz:\"0\"", true},
  };
  const char kClock[] = "[HKLM\\SOFTWARE\\Microsoft\\Clock]\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "AutoDST = -" deletes the value, so every case starts with none; Install then applies the
    // rules, and 12:00 UTC in July reads 05:00 Pacific daylight time.
    ASSERT_TRUE(plat::registry::Seed(std::string(kClock) + "AutoDST = -\n"));
    Install(kPacific);
    const SYSTEMTIME july = At("2026-07-15 12:00");
    ASSERT_TRUE(SetSystemTime(&july));
    ASSERT_EQ(Local(), "2026-07-15 05:00");
    // An empty value leaves AutoDST deleted, as in the missing case.
    if (*c.value) {
      ASSERT_TRUE(plat::registry::Seed(std::string(kClock) + "AutoDST = " + c.value + "\n"));
    }
    EXPECT_EQ(Local(), "2026-07-15 05:00") << "not before the zone is set";
    TIME_ZONE_INFORMATION z;
    // Reading back the installed zone and setting it again is what makes the clock read AutoDST
    // anew; with 0, local time drops to 04:00, 12:00 less the 480-minute bias alone.
    GetTimeZoneInformation(&z);
    ASSERT_TRUE(SetTimeZoneInformation(&z));
    EXPECT_EQ(Local(), c.daylight ? "2026-07-15 05:00" : "2026-07-15 04:00");
    EXPECT_EQ(Universal(), "2026-07-15 12:00");
    EXPECT_EQ(Daylight(), c.daylight);
    // The record keeps its rules, so that switching back finds them.
    TIME_ZONE_INFORMATION read;
    GetTimeZoneInformation(&read);
    // Even with AutoDST 0 the record still holds its March daylight date and November standard
    // date.
    EXPECT_EQ(read.DaylightDate.wMonth, 3);
    EXPECT_EQ(read.StandardDate.wMonth, 11);
  }
}

// With AutoDST 0 the running clock passes the change-over dates without changing.
TEST_F(DeviceClockTest, WithoutAutoDstTheRunningClockNeverChangesOver) {
  // With AutoDST 0 only W. Europe's bias of -60 applies: local midnight on the first day is 23:00
  // UTC the day before, and after a year of device time the same hour holds.
  ASSERT_TRUE(plat::registry::Seed("[HKLM\\SOFTWARE\\Microsoft\\Clock]\nAutoDST = dword:0\n"));
  Install(kWEurope);
  const SYSTEMTIME start = At("2026-01-01 00:00");
  ASSERT_TRUE(SetLocalTime(&start));
  device().clock().Advance(365ULL * 24 * 3600 * 1000);
  EXPECT_EQ(Local(), "2027-01-01 00:00");
  EXPECT_EQ(Universal(), "2026-12-31 23:00");
  // No clock entry, of any kind, may be a change-over.
  for (const auto& e : journal().Entries("clock")) EXPECT_NE(e.Str("op"), "changeover");
}

// On real time nothing stops at the change-over; the next look at the clock sees it and
// journals it.
class RealTimeDeviceClockTest : public DeviceClockTest {
 protected:
  // Set in the constructor, so the option is in options_ before SetUp runs.
  RealTimeDeviceClockTest() : DeviceClockTest() { options_.virtualTime = false; }
};

TEST_F(RealTimeDeviceClockTest, TheRunningClockChangesOverOnRealTimeToo) {
  Install(kPacific);
  // 50 ms before local 02:00, that is before 10:00 UTC; the 100 ms real sleep crosses the
  // change-over.
  SYSTEMTIME start = At("2026-03-08 01:59:59");
  start.wMilliseconds = 950;
  ASSERT_TRUE(SetLocalTime(&start));
  Sleep(100);
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Compared to the minute only, since the exact milliseconds reached vary on real time.
  EXPECT_EQ(Text(now), "2026-03-08 03:00");
  EXPECT_TRUE(Daylight());
  auto clock = journal().Entries("clock");
  ASSERT_FALSE(clock.empty());
  EXPECT_EQ(clock.back().Str("op"), "changeover");
  // Only the minute of the journaled universal time is checked, since on real time the entry is
  // written at the next reading rather than at the exact instant.
  EXPECT_EQ(clock.back().Str("utc").substr(0, 16), "2026-03-08 10:00");
}

// The device's installed zone as a seed file gives it: the record's first `bytes` bytes
// (zeros past its end) as a value of `type`, and the daylight-saving switch (none: empty).
std::string StoredZoneSeed(const TIME_ZONE_INFORMATION& z, const std::string& daylightSaving = "dword:1",
                           size_t bytes = sizeof(TIME_ZONE_INFORMATION), unsigned type = REG_BINARY) {
  // Each byte becomes two hex digits, comma-separated; past the record's end zeros are written, so
  // 173 adds one zero byte and 171 drops the last byte.
  std::string hex;
  char buf[4];
  for (size_t i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", i < sizeof z ? reinterpret_cast<const unsigned char*>(&z)[i] : 0u);
    hex += (i ? "," : "") + std::string(buf);
  }
  // The value type goes into hex(n) as a decimal number, so passing REG_SZ stores the record's
  // bytes as a text value.
  std::string seed = "[HKLM\\Time]\nTimeZoneInformation = hex(" + std::to_string(type) + "):" + hex + "\n";
  // An empty switch writes no DaylightSaving line at all.
  if (!daylightSaving.empty()) seed += "DaylightSaving = " + daylightSaving + "\n";
  return seed;
}

// Takes the record by value, so each damaged variant is built from pacific without changing it.
template <class Change>
TIME_ZONE_INFORMATION With(TIME_ZONE_INFORMATION z, Change change) {
  change(z);
  return z;
}

// The zone set is the device's: kept in its registry with the daylight-saving switch it
// was set under, quietly (the clock journals it), and not taken back by the clock that
// stored it.
TEST_F(DeviceClockTest, TheZoneSetIsKeptForTheDeviceWithItsDaylightSwitch) {
  for (DWORD autoDst : {1u, 0u}) {
    SCOPED_TRACE(autoDst);
    // AutoDST is seeded before Install, since it is read when the zone is set.
    ASSERT_TRUE(plat::registry::Seed("[HKLM\\SOFTWARE\\Microsoft\\Clock]\nAutoDST = dword:" + std::to_string(autoDst) +
                                     "\n"));
    Install(kPacific);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Time", 0, 0, &key), ERROR_SUCCESS);
    // Larger than the 172-byte record, so a longer stored value would show in the byte count
    // rather than fail the query.
    BYTE record[200];
    // The switch starts at 9, neither expected value, so a value that was never written cannot
    // pass.
    DWORD type = 0, bytes = sizeof record, daylightSaving = 9, dwordBytes = sizeof daylightSaving;
    ASSERT_EQ(RegQueryValueExW(key, u"TimeZoneInformation", nullptr, &type, record, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(bytes, sizeof(TIME_ZONE_INFORMATION));
    const TIME_ZONE_INFORMATION pacific = SeededZone(kPacific);
    // The stored record must equal, byte for byte, the record passed to SetTimeZoneInformation.
    EXPECT_EQ(std::memcmp(record, &pacific, bytes), 0);
    ASSERT_EQ(RegQueryValueExW(key, u"DaylightSaving", nullptr, &type, reinterpret_cast<BYTE*>(&daylightSaving),
                               &dwordBytes),
              ERROR_SUCCESS);
    // The switch holds the AutoDST read when the zone was set: 1 in the first pass, 0 in the
    // second.
    EXPECT_EQ(daylightSaving, autoDst);
    RegCloseKey(key);
  }
  // Five device seconds give the clock several looks at the store; its own write must not come
  // back to it as a load.
  Sleep(5000);
  EXPECT_EQ(Local(), "2026-01-01 12:00");
  // The store is written unjournaled, so no registry write entry names HKEY_LOCAL_MACHINE\Time.
  for (const auto& w : journal().Entries("reg.write")) EXPECT_NE(w.Str("key"), "HKEY_LOCAL_MACHINE\\Time");
  // No clock entry may be marked loaded, since the only stored zones are the ones this clock set
  // itself.
  for (const auto& e : journal().Entries("clock")) EXPECT_FALSE(e.Bool("loaded")) << e.line;
}

// A program starting on the device: its clock takes the zone the device keeps, keeping
// universal time, or the local time it was told to start at; without a zone, or with a
// record that makes no sense as one (biases of days or years included), it starts with
// none.
TEST(DeviceClockStart, AClockStartsWithTheZoneTheDeviceKeeps) {
  TIME_ZONE_INFORMATION pacific;
  {
    // A scope of its own, only to read the seeded Pacific record; its directory keeps it apart
    // from the cases' directories.
    plat::DeviceOptions options;
    options.root = plat::testing::ScratchDir("/zones");
    plat::DeviceScope zones(options);
    plat::device::SeedTimeZones();
    pacific = SeededZone(kPacific);
  }
  // Worked example: Pacific told local 12:00 in July is daylight time, so universal time is 12:00
  // + 7 h = 19:00; with the switch 0 it is standard time, 12:00 + 8 h = 20:00. With no zone
  // accepted, local time equals universal time, 12:00 at the device's start.
  struct Case {
    const char* what;
    std::string stored;      // seed lines; empty: nothing stored
    const char* startLocal;  // --local-time; empty: none
    const char* local;
    const char* utc;
    bool loaded;
  } cases[] = {
      {"nothing stored", "", "", "2026-01-01 12:00", "2026-01-01 12:00", false},
      {"Pacific", StoredZoneSeed(pacific), "", "2026-01-01 04:00", "2026-01-01 12:00", true},
      {"Pacific, told the local time", StoredZoneSeed(pacific), "2026-07-15 12:00:00", "2026-07-15 12:00",
       "2026-07-15 19:00", true},
      {"Pacific, standard time all year", StoredZoneSeed(pacific, "dword:0"), "2026-07-15 12:00:00", "2026-07-15 12:00",
       "2026-07-15 20:00", true},
      {"a record without its switch", StoredZoneSeed(pacific, ""), "", "2026-01-01 04:00", "2026-01-01 12:00", true},
      {"a record a byte short", StoredZoneSeed(pacific, "dword:1", 171), "", "2026-01-01 12:00", "2026-01-01 12:00",
       false},
      {"a name without its end",
       StoredZoneSeed(With(pacific, [](auto& z) { std::fill(z.DaylightName, z.DaylightName + 32, u'x'); })), "",
       "2026-01-01 12:00", "2026-01-01 12:00", false},
      {"a bias of 100 days", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = 144000; })), "", "2026-01-01 12:00",
       "2026-01-01 12:00", false},
      {"the largest bias", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = INT32_MAX; })), "", "2026-01-01 12:00",
       "2026-01-01 12:00", false},
      {"the smallest bias, told the local time", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = INT32_MIN; })),
       "2026-07-15 12:00:00", "2026-07-15 12:00", "2026-07-15 12:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::DeviceOptions options;
    // Each case gets a directory named by its index in the table, so no stored zone carries from
    // one case into the next.
    options.root = plat::testing::ScratchDir(std::string("/") + std::to_string(&c - cases));
    options.virtualTime = true;
    options.startLocalTime = c.startLocal;
    plat::DeviceScope scope(options);
    plat::device::SeedTimeZones();
    // Seeded after the scope and SeedTimeZones, and before the first reading of the clock below.
    if (!c.stored.empty()) {
      ASSERT_TRUE(plat::registry::Seed(c.stored));
    }
    EXPECT_EQ(Local(), c.local);
    EXPECT_EQ(Universal(), c.utc);
    auto clock = scope.device().journal().Entries("clock");
    // Exactly one clock entry, the load, when the record is accepted, and none when it is not; a
    // refused record leaves local time equal to universal time, so the smallest bias with local
    // 12:00 gives 12:00 UTC.
    ASSERT_EQ(clock.size(), c.loaded ? 1u : 0u);
    if (c.loaded) {
      EXPECT_TRUE(clock[0].Bool("loaded"));
    }
  }
}

// The zone a program sets reaches the program that starts after it on the device.
TEST(DeviceClockStart, TheNextProgramStartsWithTheZoneTheLastOneSet) {
  // Both scopes use the same root, so the second device finds the zone the first one stored under
  // HKLM\Time.
  plat::DeviceOptions options;
  options.root = plat::testing::ScratchDir("/device");
  options.virtualTime = true;
  {
    plat::DeviceScope first(options);
    plat::device::SeedTimeZones();
    ASSERT_EQ(Local(), "2026-01-01 12:00");
    TIME_ZONE_INFORMATION europe = SeededZone(kWEurope);
    // Stored in the first device's registry as it is set; the scope ends at the closing brace.
    ASSERT_TRUE(SetTimeZoneInformation(&europe));
  }
  plat::DeviceScope next(options);
  plat::device::SeedTimeZones();
  // In January W. Europe is on standard time, bias -60, so 12:00 UTC reads 13:00.
  EXPECT_EQ(Local(), "2026-01-01 13:00");
  EXPECT_EQ(Universal(), "2026-01-01 12:00");
}

// Another program of the device (the registry tool, a process of its own) stores zones
// while this clock runs in July: the clock follows each at its first look a device
// second later, keeping universal time, and ignores a record that makes no sense as a
// zone, keeping the zone it has.
TEST_F(DeviceClockTest, ARunningClockFollowsTheZoneAnotherProgramStoresAndIgnoresADamagedOne) {
  // Writes the seed to a file beside the device root and runs the registry tool as a separate
  // process on the same root; its exit status must be 0.
  auto storeByAnotherProgram = [this](const std::string& seed) {
    const std::string file = root() + ".zone";
    std::ofstream(file) << seed;
    ASSERT_EQ(std::system((std::string(NAVREG_PATH) + " " + root() + " seed " + file).c_str()), 0);
  };
  // No zone is installed yet in this fixture, so local time equals universal time.
  const SYSTEMTIME july = At("2026-07-15 12:00");
  ASSERT_TRUE(SetSystemTime(&july));
  ASSERT_EQ(Local(), "2026-07-15 12:00");
  const TIME_ZONE_INFORMATION europe = SeededZone(kWEurope), pacific = SeededZone(kPacific);
  storeByAnotherProgram(StoredZoneSeed(europe));
  EXPECT_EQ(Local(), "2026-07-15 12:00") << "not before the next device second";
  // Every damaged record must leave the clock in W. Europe, 14:00 local (12:00 UTC plus one hour
  // of bias and one of daylight), as must deleting the record; only the valid Pacific records move
  // it, to 05:00 with the rules, 04:00 with the switch 0, and back to 05:00 when the switch is
  // text and so counts as none.
  struct Case {
    const char* what;
    std::string stored;
    const char* local;
  } cases[] = {
      {"W. Europe", StoredZoneSeed(europe), "2026-07-15 14:00"},
      {"a record a byte short", StoredZoneSeed(pacific, "dword:1", 171), "2026-07-15 14:00"},
      {"a record a byte long", StoredZoneSeed(pacific, "dword:1", 173), "2026-07-15 14:00"},
      {"a record as text", StoredZoneSeed(pacific, "dword:1", sizeof pacific, REG_SZ), "2026-07-15 14:00"},
      {"a name without its end",
       StoredZoneSeed(With(pacific, [](auto& z) { std::fill(z.StandardName, z.StandardName + 32, u'x'); })),
       "2026-07-15 14:00"},
      {"a rule in month 13", StoredZoneSeed(With(pacific, [](auto& z) { z.DaylightDate.wMonth = 13; })),
       "2026-07-15 14:00"},
      {"a rule in week 6", StoredZoneSeed(With(pacific, [](auto& z) { z.StandardDate.wDay = 6; })), "2026-07-15 14:00"},
      {"a rule at hour 24", StoredZoneSeed(With(pacific, [](auto& z) { z.DaylightDate.wHour = 24; })),
       "2026-07-15 14:00"},
      {"a rule on day of week 7", StoredZoneSeed(With(pacific, [](auto& z) { z.DaylightDate.wDayOfWeek = 7; })),
       "2026-07-15 14:00"},
      {"daylight time without its end", StoredZoneSeed(With(pacific, [](auto& z) { z.StandardDate = {}; })),
       "2026-07-15 14:00"},
      {"a bias of 100 days", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = 144000; })), "2026-07-15 14:00"},
      {"the largest bias", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = INT32_MAX; })), "2026-07-15 14:00"},
      {"the smallest bias", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = INT32_MIN; })), "2026-07-15 14:00"},
      {"a daylight bias of 25 hours", StoredZoneSeed(With(pacific, [](auto& z) { z.DaylightBias = -1500; })),
       "2026-07-15 14:00"},
      {"a day ahead and an hour more in daylight time", StoredZoneSeed(With(pacific, [](auto& z) { z.Bias = -1440; })),
       "2026-07-15 14:00"},
      {"the record deleted", "[HKLM\\Time]\nTimeZoneInformation = -\n", "2026-07-15 14:00"},
      {"Pacific", StoredZoneSeed(pacific), "2026-07-15 05:00"},
      {"Pacific, standard time all year", StoredZoneSeed(pacific, "dword:0"), "2026-07-15 04:00"},
      {"Pacific, a switch that is no DWORD", StoredZoneSeed(pacific, "sz:\"0\""), "2026-07-15 05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeByAnotherProgram(c.stored);
    // One device second, which brings the clock's next look at the store.
    Sleep(1000);
    EXPECT_EQ(Local(), c.local);
    // Universal time never moves when the zone changes or when a record is refused.
    EXPECT_EQ(Universal(), "2026-07-15 12:00");
  }
  std::vector<std::string> loaded;
  for (const auto& e : journal().Entries("clock"))
    if (e.Bool("loaded")) loaded.push_back(e.Str("local").substr(11, 5));
  // Picks HH:MM from the local text of each loaded entry: W. Europe once, though it was stored
  // twice, then the three Pacific loads; refused or deleted records add no entry.
  EXPECT_EQ(loaded, (std::vector<std::string>{"14:00", "05:00", "04:00", "05:00"}));
}

}  // namespace
