// The click sounds, the backlight, the serial number and the time-zone routines.
#include <algorithm>
#include <cstring>

#include "settings_helpers.h"
#include "settings_tables.h"

namespace {

constexpr DWORD kIoctlBacklightLevel = 0x220004;
constexpr int kSerialBytes = 30;

// The TZI value: the biases, then the two transition dates.
struct ZoneRecord {
  LONG bias;
  LONG standardBias;
  LONG daylightBias;
  SYSTEMTIME standardDate;
  SYSTEMTIME daylightDate;
};
static_assert(sizeof(ZoneRecord) == 44, "the database stores 44 bytes");

bool ReadZoneName(HKEY key, LPCWSTR name, WCHAR (&field)[32]) {
  DWORD size = sizeof field;
  bool ok = ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(field), &size) == ERROR_SUCCESS;
  field[31] = 0;  // a name stored without its terminator still ends inside the field
  return ok;
}

// The zone as the device's database holds it; false when its key or TZI is missing.
bool ReadZone(int zone, TIME_ZONE_INFORMATION& tzi) {
  if (zone < 0 || zone >= kZoneCount) return false;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, g_ZoneKeyTable[zone], 0, 0, &key) != ERROR_SUCCESS) return false;
  ReadZoneName(key, u"Dlt", tzi.DaylightName);
  ReadZoneName(key, u"Std", tzi.StandardName);
  ZoneRecord record;
  DWORD size = sizeof record;
  DWORD type = 0;
  bool ok = ::RegQueryValueExW(key, u"TZI", nullptr, &type, reinterpret_cast<BYTE*>(&record), &size) ==
                ERROR_SUCCESS &&
            size == sizeof record;
  ::RegCloseKey(key);
  if (!ok) return false;
  tzi.Bias = record.bias;
  tzi.StandardBias = record.standardBias;
  tzi.DaylightBias = record.daylightBias;
  tzi.StandardDate = record.standardDate;
  tzi.DaylightDate = record.daylightDate;
  return true;
}

}  // namespace

void PlayClickSound(int kind) { ::PlaySoundW(kind == 1 ? u"Qback.wav" : u"Qbutton.wav", nullptr, 0); }

void SetBacklightLevel(DWORD level) {
  HANDLE driver = ::CreateFileW(u"bkl1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, 0, nullptr);
  if (driver == INVALID_HANDLE_VALUE) return;  // no driver: nothing to set
  ::DeviceIoControl(driver, kIoctlBacklightLevel, &level, sizeof level, nullptr, 0, nullptr, nullptr);
  ::CloseHandle(driver);
}

void ReadSerialNumber(WCHAR* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  HANDLE file = ::CreateFileW(u"\\DataStorage\\K77_ID.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const WCHAR fallback[] = u"0000-0000-0000";
    size_t n = std::min(capacity - 1, sizeof fallback / sizeof(WCHAR) - 1);
    std::memcpy(buffer, fallback, n * sizeof(WCHAR));
    buffer[n] = 0;
    return;
  }
  // The number as UTF-16 text, as it stands; the caller's zero fill ends it. The last
  // character of the buffer always stays a terminator.
  DWORD room = static_cast<DWORD>(std::min<size_t>(kSerialBytes, (capacity - 1) * sizeof(WCHAR)));
  DWORD read = 0;
  ::ReadFile(file, buffer, room, &read, nullptr);
  ::CloseHandle(file);
}

void SetAutoDst(DWORD value) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", 0, 0, &key) == ERROR_SUCCESS) {
    ::RegSetValueExW(key, u"AutoDST", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
  }
  // Set again unchanged, so that the system re-evaluates daylight saving.
  TIME_ZONE_INFORMATION tzi;
  std::memset(&tzi, 0, sizeof tzi);
  ::GetTimeZoneInformation(&tzi);
  ::SetTimeZoneInformation(&tzi);
}

void ApplyTimeZone(int zone) {
  TIME_ZONE_INFORMATION next;
  std::memset(&next, 0, sizeof next);
  // A zone the database lacks is not installed: an empty zone would move the clock.
  if (!ReadZone(zone, next)) return;
  // The clock keeps local time. Universal time is taken before the change and set back
  // after it, so that the local time moves by the whole difference of the two zones at
  // this instant, daylight saving included.
  SYSTEMTIME universal;
  ::GetSystemTime(&universal);
  if (!::SetTimeZoneInformation(&next)) {
    // A damaged entry (biases of days, a date in month 13): the system refuses it, and
    // the clock keeps the zone it has. Nothing a person could mend from here.
    NKDbgPrintfW(u"ApplyTimeZone: %s makes no sense as a zone; the clock keeps its zone\r\n", g_ZoneKeyTable[zone]);
    return;
  }
  ::SetSystemTime(&universal);
}
