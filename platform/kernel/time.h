// Time on the device clock: ticks, sleeping, local and system time, the time zone.
//
// Local time follows the zone's daylight-saving rules at every instant, also while the
// clock runs through a change-over (spring: 01:59 -> 03:00; autumn: the hour repeats),
// which is journaled (`clock` `op` "changeover"). SetLocalTime of a repeated hour takes
// its first (daylight) occurrence; a skipped hour is read as standard time.
// Setting the zone keeps the local time as it reads in standard time (the device's clock
// keeps local time); whether daylight saving holds is then decided afresh by the new
// zone's rules and the AutoDST switch, keeping universal time.
//
// Each program has its own clock (its universal time), but the zone is the device's:
// SetTimeZoneInformation stores it, and every clock follows the stored zone (see
// plat::ZoneStore).
#pragma once

#include <cstdint>

#include "kernel/types.h"

DWORD GetTickCount();
void Sleep(DWORD ms);

void GetLocalTime(LPSYSTEMTIME st);
BOOL SetLocalTime(const SYSTEMTIME* st);
void GetSystemTime(LPSYSTEMTIME st);  // UTC: local time plus the zone's bias
BOOL SetSystemTime(const SYSTEMTIME* st);

struct TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes, UTC = local + bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi);
// Names longer than their fields are cut. A record that makes no sense as a zone (see
// plat::ZoneStore) is refused: FALSE, ERROR_INVALID_PARAMETER, the zone and the clock
// as they were, nothing stored.
BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi);

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace plat {
// The automatic daylight-saving switch (HKLM SOFTWARE\Microsoft\Clock "AutoDST"), read
// each time a zone is set: 0 keeps standard time all year, any other value or none
// applies the zone's rules. The reader leaves *value as it is when there is none. The
// registry stands above the kernel and installs it (plat::device::SeedTimeZones).
using AutoDstReader = void (*)(DWORD* value);
void SetAutoDstReader(AutoDstReader reader);

// The zone a device keeps for all its programs and across their starts: the record, and
// whether its daylight-saving rules apply (AutoDST as it was when the zone was set).
struct DeviceZone {
  TIME_ZONE_INFORMATION zone;
  bool autoDst;
};

// Where the device keeps its zone. A clock loads it at its first use (universal time
// kept, or the local time the device was told to start at), and follows a change another
// program makes at its first look at the time after it, looking at the store at most once
// a device second. A record that makes no sense as a zone (names without an end, dates
// out of range, a bias, or a bias with either season's, beyond 24 hours either way) is
// ignored: the clock keeps the zone it has, none at start.
// SetTimeZoneInformation stores what it installs. Installed by the registry, which
// stands above the kernel (plat::device::SeedTimeZones); without one, each program
// keeps a zone of its own.
struct ZoneStore {
  std::uint64_t (*stamp)();  // changes whenever the stored zone may have changed
  bool (*read)(DeviceZone* zone);  // false when none is stored or it is not a whole record
  void (*write)(const DeviceZone& zone);
};
void SetZoneStore(const ZoneStore& store);
}  // namespace plat
