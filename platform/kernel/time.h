// Time on the device clock: ticks, sleeping, local and system time, the time zone.
// The device keeps local time; changing the zone does not move the local clock.
#pragma once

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
BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi);

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
