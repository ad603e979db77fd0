#include "kernel/time.h"

#include <cstdio>
#include <cstring>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"

using namespace plat;

namespace {

constexpr std::int64_t kTicksPerMs = 10000;  // FILETIME counts 100 ns
constexpr std::int64_t kTicksPerDay = 86400LL * 1000 * kTicksPerMs;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = static_cast<int>(yy + (m <= 2));
}

const std::int64_t kEpoch1601Days = DaysFromCivil(1601, 1, 1);

bool ValidSystemTime(const SYSTEMTIME& st) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned days = kDays[st.wMonth - 1];
  bool leap = (st.wYear % 4 == 0 && st.wYear % 100 != 0) || st.wYear % 400 == 0;
  if (st.wMonth == 2 && leap) days = 29;
  return st.wDay <= days;
}

std::int64_t ToTicks(const SYSTEMTIME& st) {
  std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kEpoch1601Days;
  return days * kTicksPerDay +
         ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * 1000 * kTicksPerMs + st.wMilliseconds * kTicksPerMs;
}

SYSTEMTIME FromTicks(std::int64_t ticks) {
  SYSTEMTIME st{};
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  int y;
  unsigned m, d;
  CivilFromDays(days + kEpoch1601Days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>(((days + kEpoch1601Days) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  std::int64_t ms = rest / kTicksPerMs;
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  st.wSecond = static_cast<WORD>(ms / 1000 % 60);
  st.wMinute = static_cast<WORD>(ms / 60000 % 60);
  st.wHour = static_cast<WORD>(ms / 3600000);
  return st;
}

std::string Describe(const SYSTEMTIME& st) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return buf;
}

// The device keeps local time: a local FILETIME at clock zero, and the zone beside it.
struct TimeState {
  explicit TimeState(Device& device) {
    SYSTEMTIME st{2026, 1, 0, 1, 12, 0, 0, 0};
    const std::string& start = device.options().startLocalTime;
    unsigned y, mo, d, h, mi, s;
    if (!start.empty() && std::sscanf(start.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) == 6) {
      SYSTEMTIME parsed{static_cast<WORD>(y), static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                        static_cast<WORD>(mi), static_cast<WORD>(s), 0};
      if (ValidSystemTime(parsed)) st = parsed;
    }
    localAtZero = ToTicks(st);
  }
  std::int64_t Local() const { return localAtZero + static_cast<std::int64_t>(NowMs()) * kTicksPerMs; }

  std::int64_t localAtZero;
  TIME_ZONE_INFORMATION zone{};
};

TimeState& Time() { return CurrentDevice().Get<TimeState>(); }

// The local date of a zone rule ("the n-th weekday of a month", n = 5 for the last) in year y.
std::int64_t RuleTicks(const SYSTEMTIME& rule, int year) {
  SYSTEMTIME first{static_cast<WORD>(year), rule.wMonth, 0, 1, rule.wHour, rule.wMinute, rule.wSecond, 0};
  if (rule.wYear != 0) {
    SYSTEMTIME absolute = rule;
    return ValidSystemTime(absolute) ? ToTicks(absolute) : 0;
  }
  std::int64_t t = ToTicks(first);
  int firstDow = FromTicks(t).wDayOfWeek;
  int day = 1 + (rule.wDayOfWeek - firstDow + 7) % 7 + 7 * (rule.wDay - 1);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int last = kDays[rule.wMonth - 1] + (rule.wMonth == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0));
  while (day > last) day -= 7;
  return t + (day - 1) * kTicksPerDay;
}

bool InDaylight(const TIME_ZONE_INFORMATION& z, std::int64_t local) {
  if (z.StandardDate.wMonth == 0 || z.DaylightDate.wMonth == 0 || z.StandardDate.wMonth > 12 ||
      z.DaylightDate.wMonth > 12)
    return false;
  int year = FromTicks(local).wYear;
  std::int64_t toDaylight = RuleTicks(z.DaylightDate, year);
  std::int64_t toStandard = RuleTicks(z.StandardDate, year);
  if (toDaylight < toStandard) return local >= toDaylight && local < toStandard;
  return !(local >= toStandard && local < toDaylight);  // southern hemisphere
}

// In 64 bits: a zone's record may come from a damaged registry, with any biases.
std::int64_t CurrentBias(const TIME_ZONE_INFORMATION& z, std::int64_t local) {
  return static_cast<std::int64_t>(z.Bias) + (InDaylight(z, local) ? z.DaylightBias : z.StandardBias);
}

}  // namespace

DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }

void Sleep(DWORD ms) {
  auto lock = LockKernel();
  WaitUntil(lock, nullptr, DeadlineAfter(ms));
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (st) *st = FromTicks(Time().Local());
}

BOOL SetLocalTime(const SYSTEMTIME* st) {
  if (!st || !ValidSystemTime(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = LockKernel();
  TimeState& t = Time();
  t.localAtZero = ToTicks(*st) - static_cast<std::int64_t>(NowMs()) * kTicksPerMs;
  Log("clock", {{"op", "set"}, {"local", Describe(*st)}});
  return TRUE;
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  auto lock = LockKernel();
  TimeState& t = Time();
  std::int64_t local = t.Local();
  *st = FromTicks(local + CurrentBias(t.zone, local) * 60LL * 1000 * kTicksPerMs);
}

BOOL SetSystemTime(const SYSTEMTIME* st) {
  if (!st || !ValidSystemTime(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = LockKernel();
  TimeState& t = Time();
  std::int64_t utc = ToTicks(*st);
  std::int64_t local = utc - CurrentBias(t.zone, utc) * 60LL * 1000 * kTicksPerMs;
  SYSTEMTIME l = FromTicks(local);
  return SetLocalTime(&l);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  auto lock = LockKernel();
  TimeState& t = Time();
  *tzi = t.zone;
  if (t.zone.StandardDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  return InDaylight(t.zone, t.Local()) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto lock = LockKernel();
  TimeState& t = Time();
  t.zone = *tzi;
  t.zone.StandardName[31] = 0;
  t.zone.DaylightName[31] = 0;
  Log("clock", {{"op", "zone"}, {"bias", tzi->Bias}, {"name", std::u16string(t.zone.StandardName)},
                {"local", Describe(FromTicks(t.Local()))}});
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft || !ValidSystemTime(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::uint64_t t = static_cast<std::uint64_t>(ToTicks(*st));
  ft->dwLowDateTime = static_cast<DWORD>(t);
  ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return FALSE;
  std::uint64_t t = (static_cast<std::uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
  if (t >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *st = FromTicks(static_cast<std::int64_t>(t));
  return TRUE;
}

namespace {
BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, int sign) {
  if (!in || !out) return FALSE;
  auto lock = LockKernel();
  TimeState& t = Time();
  std::int64_t v = static_cast<std::int64_t>((static_cast<std::uint64_t>(in->dwHighDateTime) << 32) | in->dwLowDateTime);
  v += sign * CurrentBias(t.zone, t.Local()) * 60LL * 1000 * kTicksPerMs;
  out->dwLowDateTime = static_cast<DWORD>(v);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32);
  return TRUE;
}
}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) { return ShiftFileTime(ft, local, -1); }
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) { return ShiftFileTime(local, ft, +1); }

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = (static_cast<std::uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  std::uint64_t y = (static_cast<std::uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}
