// The demo devices agree with themselves: on each, the settings' daylight-saving value
// says what the clock does in summer once a zone is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/time_zones.h"
#include "registry/registry.h"
#include "settings_helpers.h"
#include "testing/device_test.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoSeeds, TheDaylightSettingSaysWhatTheClockDoes) {
  int seeds = 0;
  for (const auto& file : fs::directory_iterator(DEMO_DIR)) {
    const std::string name = file.path().filename().string();
    if (name.find("registry") == std::string::npos || file.path().extension() != ".txt") continue;
    SCOPED_TRACE(name);
    ++seeds;
    plat::DeviceOptions options;
    options.root = plat::testing::ScratchDir("/" + name);
    options.virtualTime = true;
    options.startLocalTime = "2026-07-15 12:00:00";
    plat::DeviceScope scope(options);
    plat::device::SeedTimeZones();  // as the runner does, before the seed
    std::string error;
    ASSERT_TRUE(plat::registry::SeedFile(file.path().string(), &error)) << error;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, 0, &key), ERROR_SUCCESS);
    DWORD daylight = 7;
    EXPECT_EQ(RegReadDword(key, u"Daylight", &daylight), 1) << "the time page reads it";
    RegCloseKey(key);
    ApplyTimeZone(2);  // Pacific, in July
    TIME_ZONE_INFORMATION zone;
    const bool saving = GetTimeZoneInformation(&zone) == TIME_ZONE_ID_DAYLIGHT;
    EXPECT_EQ(saving, daylight != 0) << "Daylight " << daylight;
  }
  EXPECT_GE(seeds, 3);
}

}  // namespace
