// libFuzzer target: the programs' readers of registry values and of the serial number
// file, over values of any type, length and content (a registry written by another
// program or damaged). Each text they return ends inside its buffer, a value that is
// not read leaves the caller's as it was, and installing a zone from a damaged
// database neither crashes, reads past its record, nor installs a zone out of reason.
//
// The input is a list of values, each [slot][type][length][bytes]; what follows the
// last one whole is the serial number file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_device.h"
#include "kernel/files.h"
#include "settings_helpers.h"
#include "settings_tables.h"
#include "skin_package.h"

namespace {

struct Slot {
  HKEY root;
  const char16_t* key;
  const char16_t* name;
};

// The values the programs read: the audio player's skin paths and skin id, the settings
// key's numbers and version text, and a time zone's record and names.
const Slot kSlots[] = {
    {HKEY_CURRENT_USER, u"Software\\ORB\\0", u"MainPath"},
    {HKEY_CURRENT_USER, u"Software\\ORB", u"CurrentSkinID"},
    {HKEY_LOCAL_MACHINE, u"SOFTWARE\\SORELL", u"Language"},
    {HKEY_LOCAL_MACHINE, u"SOFTWARE\\SORELL", u"SorellVersion"},
    {HKEY_LOCAL_MACHINE, g_ZoneKeyTable[0], u"TZI"},
    {HKEY_LOCAL_MACHINE, g_ZoneKeyTable[0], u"Dlt"},
    {HKEY_LOCAL_MACHINE, g_ZoneKeyTable[0], u"Std"},
};
constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

void Store(const Slot& slot, DWORD type, const uint8_t* bytes, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(slot.root, slot.key, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS) std::abort();
  RegSetValueExW(key, slot.name, 0, type, bytes, size);
  RegCloseKey(key);
}

void Forget(const Slot& slot) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(slot.root, slot.key, 0, 0, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, slot.name);
  RegCloseKey(key);
}

template <size_t N>
void RequireTerminated(const WCHAR (&text)[N]) {
  for (WCHAR c : text)
    if (c == 0) return;
  std::abort();
}

void ReadEveryValue() {
  WCHAR path[SKIN_PATH_CHARS];
  ReadHkcuString(u"Software\\ORB\\0", u"MainPath", path);
  RequireTerminated(path);
  ReadHkcuDword(u"Software\\ORB", u"CurrentSkinID", 0);

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key) == ERROR_SUCCESS) {
    DWORD language = 0xA5A5A5A5;
    if (!RegReadDword(key, u"Language", &language) && language != 0xA5A5A5A5) std::abort();
    CString version;
    RegReadString(key, u"SorellVersion", version);
    RegCloseKey(key);
  }
  ApplyTimeZone(0);
  // Whatever the database held, the zone installed is within a day of universal time.
  TIME_ZONE_INFORMATION installed{};
  GetTimeZoneInformation(&installed);
  for (std::int64_t bias :
       {std::int64_t{installed.Bias} + installed.StandardBias, std::int64_t{installed.Bias} + installed.DaylightBias})
    if (bias < -24 * 60 || bias > 24 * 60) std::abort();

  WCHAR serial[60] = {};
  ReadSerialNumber(serial, 60);
  RequireTerminated(serial);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;  // some 16 values and a file: each value is a registry write
  fuzzdev::Device();
  size_t at = 0;
  bool stored[kSlotCount] = {};
  while (size - at >= 3 && size - at - 3 >= data[at + 2]) {
    const size_t index = data[at] % kSlotCount;
    const Slot& slot = kSlots[index];
    stored[index] = true;
    const DWORD type = data[at + 1] % 12;  // REG_NONE to REG_QWORD
    const DWORD length = data[at + 2];
    Store(slot, type, data + at + 3, length);
    at += 3 + length;
  }
  plat::MemoryFile serial(u"\\DataStorage\\K77_ID.txt", data + at, size - at);
  ReadEveryValue();
  // Each registry call is a transaction: only what was written is taken away.
  for (size_t i = 0; i < kSlotCount; ++i)
    if (stored[i]) Forget(kSlots[i]);
  return 0;
}
