#include "device/time_zones.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/time.h"
#include "registry/registry.h"

namespace plat::device {
namespace {

// A transition: month, day of week (0 Sunday), week of the month (5 = the last), hour.
struct Rule {
  int month, dayOfWeek, week, hour;
};

struct Zone {
  const char* key;
  const char* standardName;
  const char* daylightName;
  int bias;
  int daylightBias;
  Rule toStandard;
  Rule toDaylight;
};

constexpr Rule kNone = {0, 0, 0, 0};
constexpr Rule kAmericaFall = {11, 0, 1, 2};    // first Sunday of November, 2:00
constexpr Rule kAmericaSpring = {3, 0, 2, 2};   // second Sunday of March, 2:00
constexpr Rule kEuropeFall = {10, 0, 5, 2};     // last Sunday of October
constexpr Rule kEuropeSpring = {3, 0, 5, 1};    // last Sunday of March

const Zone kZones[] = {
    {"Hawaiian Standard Time", "Hawaiian Standard Time", "Hawaiian Daylight Time", 600, 0, kNone, kNone},
    {"Alaskan Standard Time", "Alaskan Standard Time", "Alaskan Daylight Time", 540, -60, kAmericaFall,
     kAmericaSpring},
    {"Pacific Standard Time", "Pacific Standard Time", "Pacific Daylight Time", 480, -60, kAmericaFall,
     kAmericaSpring},
    {"Mountain Standard Time", "Mountain Standard Time", "Mountain Daylight Time", 420, -60, kAmericaFall,
     kAmericaSpring},
    {"Central Standard Time", "Central Standard Time", "Central Daylight Time", 360, -60, kAmericaFall,
     kAmericaSpring},
    {"Eastern Standard Time", "Eastern Standard Time", "Eastern Daylight Time", 300, -60, kAmericaFall,
     kAmericaSpring},
    {"Atlantic Standard Time", "Atlantic Standard Time", "Atlantic Daylight Time", 240, -60, kAmericaFall,
     kAmericaSpring},
    {"GMT Standard Time", "GMT Standard Time", "GMT Daylight Time", 0, -60, kEuropeFall, kEuropeSpring},
    {"W. Europe Standard Time", "W. Europe Standard Time", "W. Europe Daylight Time", -60, -60,
     {10, 0, 5, 3}, {3, 0, 5, 2}},
    {"FLE Standard Time", "FLE Standard Time", "FLE Daylight Time", -120, -60, {10, 0, 5, 4}, {3, 0, 5, 3}},
};

void PutBytes(std::string& hex, std::uint32_t value, int bytes) {
  char buf[4];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    if (!hex.empty()) hex += ',';
    hex += buf;
  }
}

// A SYSTEMTIME in day-of-week form: year 0, month, day of week, week, hour, 0, 0, 0.
void PutRule(std::string& hex, const Rule& r) {
  const int fields[8] = {0, r.month, r.dayOfWeek, r.week, r.hour, 0, 0, 0};
  for (int f : fields) PutBytes(hex, static_cast<std::uint32_t>(f), 2);
}

std::string ZoneSeed(const Zone& z) {
  std::string tzi;
  PutBytes(tzi, static_cast<std::uint32_t>(z.bias), 4);
  PutBytes(tzi, 0, 4);  // standard bias
  PutBytes(tzi, static_cast<std::uint32_t>(z.daylightBias), 4);
  PutRule(tzi, z.toStandard);
  PutRule(tzi, z.toDaylight);
  return std::string("[HKEY_LOCAL_MACHINE\\Time Zones\\") + z.key + "]\n" + "Std = sz:\"" + z.standardName +
         "\"\n" + "Dlt = sz:\"" + z.daylightName + "\"\n" + "TZI = hex:" + tzi + "\n";
}

// Only a DWORD counts; anything else is as good as no value.
void ReadAutoDst(DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Clock", 0, 0, &key) != ERROR_SUCCESS) return;
  DWORD type = 0, data = 0, bytes = sizeof data;
  if (RegQueryValueExW(key, u"AutoDST", nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes) == ERROR_SUCCESS &&
      type == REG_DWORD && bytes == sizeof data)
    *value = data;
  RegCloseKey(key);
}

// The zone the device keeps for all its programs: its record's bytes and whether its
// daylight-saving rules apply. Kept quietly: the clocks journal the zones they install.
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172, "the stored record is the zone's 172 bytes");
constexpr char16_t kInstalledKey[] = u"Time";
constexpr char16_t kRecord[] = u"TimeZoneInformation";
constexpr char16_t kDaylightSaving[] = u"DaylightSaving";

bool ReadInstalledZone(DeviceZone* out) {
  registry::Unjournaled quiet;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstalledKey, 0, 0, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = sizeof out->zone;
  const bool whole =
      RegQueryValueExW(key, kRecord, nullptr, &type, reinterpret_cast<BYTE*>(&out->zone), &bytes) == ERROR_SUCCESS &&
      type == REG_BINARY && bytes == sizeof out->zone;
  // As AutoDST: only a DWORD counts, and without one the zone's rules apply.
  DWORD daylight = 1;
  bytes = sizeof daylight;
  if (RegQueryValueExW(key, kDaylightSaving, nullptr, &type, reinterpret_cast<BYTE*>(&daylight), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof daylight)
    daylight = 1;
  out->autoDst = daylight != 0;
  RegCloseKey(key);
  return whole;
}

// One transaction: the record and its switch change together.
void WriteInstalledZone(const DeviceZone& z) {
  std::string record;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&z.zone);
  for (size_t i = 0; i < sizeof z.zone; ++i) PutBytes(record, bytes[i], 1);
  registry::Seed(std::string("[HKEY_LOCAL_MACHINE\\Time]\nTimeZoneInformation = hex:") + record +
                 "\nDaylightSaving = dword:" + (z.autoDst ? "1" : "0") + "\n");
}

}  // namespace

void SeedTimeZones() {
  std::string text;
  for (const Zone& z : kZones) text += ZoneSeed(z);
  // The clock's own key, so that switching automatic daylight saving has a place.
  text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Clock]\n";
  registry::Seed(text);
  SetAutoDstReader(ReadAutoDst);
  SetZoneStore({registry::ChangeStamp, ReadInstalledZone, WriteInstalledZone});
}

}  // namespace plat::device
