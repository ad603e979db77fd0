#include "kernel/time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"

using namespace plat;

namespace {

constexpr std::int64_t kTicksPerMs = 10000;  // FILETIME counts 100 ns
constexpr std::int64_t kTicksPerMinute = 60 * 1000 * kTicksPerMs;
constexpr std::int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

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

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
int Weekday(std::int64_t daysSince1970) {
  return static_cast<int>(daysSince1970 + 4 - FloorDiv(daysSince1970 + 4, 7) * 7);
}

bool LeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[m - 1] + (m == 2 && LeapYear(y));
}

bool ValidSystemTime(const SYSTEMTIME& st) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wHour > 23 ||
      st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
    return false;
  return st.wDay <= DaysInMonth(st.wYear, st.wMonth);
}

std::int64_t TimeOfDayTicks(const SYSTEMTIME& st) {
  return ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * 1000 * kTicksPerMs + st.wMilliseconds * kTicksPerMs;
}

std::int64_t ToTicks(const SYSTEMTIME& st) {
  return (DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kEpoch1601Days) * kTicksPerDay + TimeOfDayTicks(st);
}

SYSTEMTIME FromTicks(std::int64_t ticks) {
  SYSTEMTIME st{};
  const std::int64_t days = FloorDiv(ticks, kTicksPerDay) + kEpoch1601Days;  // since 1970
  const std::int64_t ms = (ticks - FloorDiv(ticks, kTicksPerDay) * kTicksPerDay) / kTicksPerMs;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>(Weekday(days));
  st.wMilliseconds = static_cast<WORD>(ms % 1000);
  st.wSecond = static_cast<WORD>(ms / 1000 % 60);
  st.wMinute = static_cast<WORD>(ms / 60000 % 60);
  st.wHour = static_cast<WORD>(ms / 3600000);
  return st;
}

int YearOf(std::int64_t ticks) {
  int y;
  unsigned m, d;
  CivilFromDays(FloorDiv(ticks, kTicksPerDay) + kEpoch1601Days, y, m, d);
  return y;
}

std::string Describe(std::int64_t ticks) {
  const SYSTEMTIME st = FromTicks(ticks);
  char buf[sizeof "65535-65535-65535 65535:65535:65535"];  // room for any field values
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return buf;
}

// Biases are turned into ticks in 64 bits, and an instant moved by them saturates at the
// ends of the range (a date near the end of time stays there).
std::int64_t MinuteTicks(std::int64_t minutes) { return minutes * kTicksPerMinute; }

std::int64_t Plus(std::int64_t ticks, std::int64_t by) {
  std::int64_t sum;
  if (!__builtin_add_overflow(ticks, by, &sum)) return sum;
  return by > 0 ? INT64_MAX : INT64_MIN;
}

// The local time at which a zone's rule changes the clock in a year: an absolute date, or
// "the n-th weekday of a month" (n = 5 for the last) at a time of day.
std::int64_t RuleTicks(const SYSTEMTIME& rule, int year) {
  if (rule.wYear != 0) return ValidSystemTime(rule) ? ToTicks(rule) : 0;
  const std::int64_t first = DaysFromCivil(year, rule.wMonth, 1);  // since 1970
  const int firstDow = Weekday(first);
  std::int64_t day = 1 + (rule.wDayOfWeek - firstDow + 7) % 7 + 7 * (rule.wDay - 1);
  const std::int64_t last = DaysInMonth(year, rule.wMonth);
  if (day > last) day -= 7 * ((day - last + 6) / 7);
  return Plus((first - kEpoch1601Days + day - 1) * kTicksPerDay, TimeOfDayTicks(rule));
}

// The rules hold in the years a date can name; biases far out of the ordinary take a
// local time beyond them.
bool RulesHoldIn(int year) { return year >= 1601 && year <= 30827; }

// A daylight-saving date: absolute, or in day-of-week form.
bool ValidRule(const SYSTEMTIME& r) {
  if (r.wYear != 0) return ValidSystemTime(r);
  return r.wMonth >= 1 && r.wMonth <= 12 && r.wDayOfWeek <= 6 && r.wDay >= 1 && r.wDay <= 5 && r.wHour <= 23 &&
         r.wMinute <= 59 && r.wSecond <= 59 && r.wMilliseconds <= 999;
}
bool NoRule(const SYSTEMTIME& r) {
  static const SYSTEMTIME kNone{};
  return std::memcmp(&r, &kNone, sizeof r) == 0;
}
// No place on earth is a day or more away from universal time: each bias, and the bias
// with either season's own, stays within 24 hours (summed in 64 bits: a damaged record
// may hold any values).
constexpr std::int64_t kMaxBiasMinutes = 24 * 60;
bool PlausibleBias(std::int64_t minutes) { return minutes >= -kMaxBiasMinutes && minutes <= kMaxBiasMinutes; }
bool PlausibleBiases(const TIME_ZONE_INFORMATION& z) {
  const std::int64_t bias = z.Bias;
  return PlausibleBias(bias) && PlausibleBias(z.StandardBias) && PlausibleBias(z.DaylightBias) &&
         PlausibleBias(bias + z.StandardBias) && PlausibleBias(bias + z.DaylightBias);
}
// A record makes sense as a zone when both names end within their fields, its biases are
// plausible, and it has either no daylight-saving dates or two valid ones. The same test
// for a record the device keeps and for one a program installs: what one clock installs
// and stores, every other clock loads.
bool ValidZone(const TIME_ZONE_INFORMATION& z) {
  auto ends = [](const WCHAR(&name)[32]) { return std::find(name, name + 32, u'\0') != name + 32; };
  if (!ends(z.StandardName) || !ends(z.DaylightName) || !PlausibleBiases(z)) return false;
  if (NoRule(z.StandardDate) && NoRule(z.DaylightDate)) return true;
  return ValidRule(z.StandardDate) && ValidRule(z.DaylightDate);
}

bool SameZone(const DeviceZone& a, const DeviceZone& b) {
  return a.autoDst == b.autoDst && std::memcmp(&a.zone, &b.zone, sizeof a.zone) == 0;
}

// The device clock keeps universal time; local time is derived at each instant from the
// zone's rules, so a running clock changes over by itself. At start there is no zone
// until the clock follows the device's (FollowDeviceZone).
struct TimeState {
  explicit TimeState(Device& device) : clock(device.clock()) {
    SYSTEMTIME st{2026, 1, 0, 1, 12, 0, 0, 0};
    const std::string& start = device.options().startLocalTime;
    unsigned y, mo, d, h, mi, s;
    if (!start.empty() && std::sscanf(start.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) == 6) {
      SYSTEMTIME parsed{static_cast<WORD>(y),  static_cast<WORD>(mo), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                        static_cast<WORD>(mi), static_cast<WORD>(s),  0};
      if (ValidSystemTime(parsed)) {
        st = parsed;
        startsAtLocal = true;
      }
    }
    utcAtZero = ToTicks(st);
  }
  ~TimeState() {
    auto lock = LockKernel();
    clock.SetMark(kNever, nullptr);
  }

  std::int64_t Utc() const { return Plus(utcAtZero, static_cast<std::int64_t>(NowMs()) * kTicksPerMs); }
  void SetUtc(std::int64_t utc) { utcAtZero = Plus(utc, -static_cast<std::int64_t>(NowMs()) * kTicksPerMs); }

  bool SavesDaylight() const {
    return autoDst && zone.StandardDate.wMonth >= 1 && zone.StandardDate.wMonth <= 12 &&
           zone.DaylightDate.wMonth >= 1 && zone.DaylightDate.wMonth <= 12;
  }

  // Whether a local time, as the wall clock shows it, is daylight time. The change to
  // daylight time comes at a standard time and skips an hour, which counts as standard
  // time; the change back comes at a daylight time and repeats an hour, whose first
  // occurrence counts (daylight time).
  bool DaylightAtLocal(std::int64_t local) const {
    const int year = YearOf(local);
    if (!SavesDaylight() || !RulesHoldIn(year)) return false;
    const std::int64_t toDaylight = RuleTicks(zone.DaylightDate, year);
    const std::int64_t toStandard = RuleTicks(zone.StandardDate, year);
    const std::int64_t firstDaylight =
        Plus(toDaylight, MinuteTicks(std::int64_t{zone.StandardBias} - zone.DaylightBias));
    if (toDaylight < toStandard) return local >= firstDaylight && local < toStandard;
    return local >= firstDaylight || local < toStandard;  // southern hemisphere
  }
  // Whether daylight saving holds at a universal instant: the local time it shows in
  // daylight time is daylight time on the wall clock.
  bool DaylightAtUtc(std::int64_t utc) const { return DaylightAtLocal(Plus(utc, -BiasTicks(true))); }
  std::int64_t BiasTicks(bool daylight) const {
    return MinuteTicks(std::int64_t{zone.Bias} + (daylight ? zone.DaylightBias : zone.StandardBias));
  }
  std::int64_t LocalAt(std::int64_t utc) const { return Plus(utc, -BiasTicks(DaylightAtUtc(utc))); }
  std::int64_t UtcOfLocal(std::int64_t local) const { return Plus(local, BiasTicks(DaylightAtLocal(local))); }
  std::int64_t Local() const { return LocalAt(Utc()); }

  // The first change-over after a universal instant, in universal time; none without rules.
  std::int64_t NextChangeOver(std::int64_t utc) const {
    std::int64_t next = INT64_MAX;
    if (!SavesDaylight()) return next;
    const int year = YearOf(Plus(utc, -BiasTicks(false)));
    for (int y = year - 1; y <= year + 1; ++y) {
      if (!RulesHoldIn(y)) continue;
      for (std::int64_t at : {Plus(RuleTicks(zone.DaylightDate, y), BiasTicks(false)),
                              Plus(RuleTicks(zone.StandardDate, y), BiasTicks(true))})
        if (at > utc && at < next) next = at;
    }
    return next;
  }

  // Journals a change-over the running clock has passed since the state was last seen,
  // and marks the next one on a virtual clock so that it is journaled at its moment.
  void FollowChangeOvers() {
    const std::int64_t utc = Utc();
    const bool now = DaylightAtUtc(utc);
    if (now != daylight) {
      daylight = now;
      Log("clock",
          {{"op", "changeover"}, {"daylight", now}, {"local", Describe(LocalAt(utc))}, {"utc", Describe(utc)}});
    }
    const std::int64_t next = NextChangeOver(utc);
    if (next == INT64_MAX) {
      clock.SetMark(kNever, nullptr);
      return;
    }
    const std::uint64_t ahead = static_cast<std::uint64_t>(next) - static_cast<std::uint64_t>(utc);  // next > utc
    const std::uint64_t ms = NowMs() + ahead / kTicksPerMs + (ahead % kTicksPerMs != 0);
    clock.SetMark(ms, [this] { FollowChangeOvers(); });
  }
  // After the clock or the zone was set: that is no change-over.
  void Restart() {
    daylight = DaylightAtUtc(Utc());
    FollowChangeOvers();
  }

  // What installing a zone keeps: universal time, the local time as the wall clock
  // shows it, or the local time as it reads in standard time.
  enum class Keep { Universal, Local, StandardLocal };
  void Install(const DeviceZone& z, Keep keep) {
    const std::int64_t local = Local(), standardLocal = Plus(Utc(), -BiasTicks(false));
    zone = z.zone;
    zone.StandardName[31] = 0;
    zone.DaylightName[31] = 0;
    autoDst = z.autoDst;
    if (keep == Keep::Local) SetUtc(UtcOfLocal(local));
    if (keep == Keep::StandardLocal) SetUtc(Plus(standardLocal, BiasTicks(false)));
    followed = DeviceZone{zone, autoDst};
    Restart();
  }

  Clock& clock;
  std::int64_t utcAtZero;
  bool startsAtLocal = false;  // the device was told the local time to start at
  TIME_ZONE_INFORMATION zone{};
  bool autoDst = true;    // AutoDST as read when the zone was set
  bool daylight = false;  // the state last seen

  // Following the device's stored zone. `following` keeps one look at the store, or one
  // zone being set, at a time; it is never held across a wait.
  std::mutex following;
  std::optional<std::uint64_t> lookedAt;  // device ms of the last look; none yet
  std::uint64_t stamp = 0;                // the store's stamp at the last look
  std::optional<DeviceZone> followed;     // the zone as stored or last set here
};

TimeState& Time() {
  TimeState& t = CurrentDevice().Get<TimeState>();
  t.FollowChangeOvers();
  return t;
}

AutoDstReader& TheAutoDstReader() {
  static AutoDstReader reader = nullptr;
  return reader;
}

ZoneStore& TheZoneStore() {
  static ZoneStore store{};
  return store;
}

void LogZone(TimeState& t, bool loaded) {
  const std::int64_t utc = t.Utc();
  CurrentDevice().journal().Write("clock", {{"op", "zone"},
                                            {"bias", t.zone.Bias},
                                            {"name", std::u16string(t.zone.StandardName)},
                                            {"daylight", t.daylight},
                                            {"local", Describe(t.LocalAt(utc))},
                                            {"utc", Describe(utc)},
                                            {"loaded", loaded}});  // true: followed from the device's store
}

// Follows the zone the device keeps (see ZoneStore): at the clock's first use, then when
// the store's stamp says it may have changed, looking at most once a device second. The
// caller holds t.following. The store is asked outside the kernel lock: the registry
// stands above the kernel.
void FollowDeviceZone(TimeState& t) {
  const ZoneStore store = TheZoneStore();
  if (!store.stamp || !store.read) return;
  const std::uint64_t now = NowMs();
  if (t.lookedAt && now - *t.lookedAt < 1000) return;
  const bool atStart = !t.lookedAt;
  t.lookedAt = now;
  const std::uint64_t stamp = store.stamp();
  if (!atStart && stamp == t.stamp) return;
  t.stamp = stamp;
  DeviceZone stored{};
  if (!store.read(&stored) || !ValidZone(stored.zone)) return;
  auto lock = LockKernel();
  if (t.followed && SameZone(*t.followed, stored)) return;
  t.Install(stored, atStart && t.startsAtLocal ? TimeState::Keep::Local : TimeState::Keep::Universal);
  LogZone(t, true);
}

// Every call that reads or sets the time first follows the device's zone.
void FollowDeviceZone() {
  TimeState& t = CurrentDevice().Get<TimeState>();
  std::lock_guard<std::mutex> following(t.following);
  FollowDeviceZone(t);
}

}  // namespace

void plat::SetAutoDstReader(AutoDstReader reader) { TheAutoDstReader() = reader; }
void plat::SetZoneStore(const ZoneStore& store) { TheZoneStore() = store; }

DWORD GetTickCount() { return static_cast<DWORD>(NowMs()); }

void Sleep(DWORD ms) {
  auto lock = LockKernel();
  WaitUntil(lock, nullptr, DeadlineAfter(ms));
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  FollowDeviceZone();
  auto lock = LockKernel();
  *st = FromTicks(Time().Local());
}

namespace {
void SetUtc(TimeState& t, std::int64_t utc) {
  t.SetUtc(utc);
  t.Restart();
  Log("clock", {{"op", "set"}, {"local", Describe(t.LocalAt(utc))}, {"utc", Describe(utc)}});
}
}  // namespace

BOOL SetLocalTime(const SYSTEMTIME* st) {
  if (!st || !ValidSystemTime(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FollowDeviceZone();
  auto lock = LockKernel();
  TimeState& t = Time();
  SetUtc(t, t.UtcOfLocal(ToTicks(*st)));
  return TRUE;
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  FollowDeviceZone();
  auto lock = LockKernel();
  *st = FromTicks(Time().Utc());
}

BOOL SetSystemTime(const SYSTEMTIME* st) {
  if (!st || !ValidSystemTime(*st)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FollowDeviceZone();
  auto lock = LockKernel();
  SetUtc(Time(), ToTicks(*st));
  return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  FollowDeviceZone();
  auto lock = LockKernel();
  TimeState& t = Time();
  *tzi = t.zone;
  if (t.zone.StandardDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  return t.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Names are cut to their fields, as installing does; anything else that makes no sense
  // is refused, so that no clock installs or stores a zone the others would ignore.
  TIME_ZONE_INFORMATION named = *tzi;
  named.StandardName[31] = 0;
  named.DaylightName[31] = 0;
  if (!ValidZone(named)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TimeState& t = CurrentDevice().Get<TimeState>();
  std::lock_guard<std::mutex> following(t.following);
  FollowDeviceZone(t);
  // Read before the kernel lock: the registry stands above the kernel. Missing, the
  // zone's rules apply.
  DWORD autoDst = 1;
  if (AutoDstReader reader = TheAutoDstReader()) reader(&autoDst);
  DeviceZone installed;
  {
    auto lock = LockKernel();
    Time();
    // The local clock keeps its standard time across the change; whether daylight
    // saving holds is then decided afresh, keeping universal time.
    t.Install(DeviceZone{*tzi, autoDst != 0}, TimeState::Keep::StandardLocal);
    LogZone(t, false);
    installed = *t.followed;
  }
  // The zone is the device's: stored for its other programs and its next start.
  if (ZoneStore store = TheZoneStore(); store.write) store.write(installed);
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
// By the bias that holds now, as the system does, whatever the file time's own season.
// In unsigned arithmetic: a file time near the end of the range wraps rather than overflows.
BOOL ShiftFileTime(const FILETIME* in, LPFILETIME out, int sign) {
  if (!in || !out) return FALSE;
  FollowDeviceZone();
  auto lock = LockKernel();
  TimeState& t = Time();
  std::uint64_t v = (static_cast<std::uint64_t>(in->dwHighDateTime) << 32) | in->dwLowDateTime;
  v += static_cast<std::uint64_t>(sign * t.BiasTicks(t.daylight));
  out->dwLowDateTime = static_cast<DWORD>(v);
  out->dwHighDateTime = static_cast<DWORD>(v >> 32);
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
