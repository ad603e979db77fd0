// The zone is the device's: picked by taps in the settings program, it reaches the video
// player started after it on the same device, and a program already running follows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "device/time_zones.h"
#include "kernel/device.h"
#include "kernel/time.h"
#include "mountain_tzi_seed.h"
#include "page_checks.h"

namespace {

using namespace settingstest;

// Pacific from the time page's zone list (Alaska stored before); the clock starts at
// 12:00 universal time, so Pacific shows 04:00.
const std::string kPickPacific =
    std::string(kOpenTime) + kTapZoneButton + "tap 170 162\nwait 300\ntap 50 255\nwait 300\nshot time\n";

SettingsRun PickPacific(const std::string& dir) {
  SettingsRun run = RunSettings(dir, Seed("Zone = dword:1\n"), kPickPacific);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Writes(run), std::vector<std::string>{"Zone=2"});
  return run;
}

// The video player on the device folder of `dir`, on the demo device's registry: its
// browser page, with the clock in its top right corner.
plat::testing::ProgramRun RunPlayer(const std::string& dir, const std::string& options = "") {
  fs::create_directories(dir + "/device/ResidentFlash");
  fs::copy(DUX_PROGRAM_DIR, dir + "/device/ResidentFlash/DUX",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::stringstream demo;
  demo << std::ifstream(DEMO_REGISTRY).rdbuf();
  // The settings run's journal stays beside the player's.
  if (fs::exists(dir + "/journal.jsonl")) fs::rename(dir + "/journal.jsonl", dir + "/settings-journal.jsonl");
  return plat::testing::RunProgram(DUX_PATH, dir, demo.str(), "wait 500\nshot player\nquit\n", options);
}

std::vector<int> ClockLabel(const plat::testing::ProgramRun& run) {
  return ReadPng(run.Shot("player")).Region(400, 5, 476, 35);
}

// A program of the device in `dir` that is already running, on virtual time.
plat::DeviceOptions RunningProgram(const std::string& dir) {
  fs::create_directories(dir + "/device");
  plat::DeviceOptions options;
  options.root = dir + "/device";
  options.virtualTime = true;
  return options;
}

TEST(SharedZone, AZonePickedInTheSettingsShowsOnTheClockOfAPlayerStartedAfter) {
  const std::string dir = PageDir("picked");
  PickPacific(dir);
  plat::testing::ProgramRun player = RunPlayer(dir);
  ASSERT_EQ(player.status, 0);
  auto loaded = player.Where("clock", "op", "zone");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0].Bool("loaded"));
  EXPECT_EQ(loaded[0].Str("name"), "Pacific Standard Time");
  EXPECT_EQ(loaded[0].Str("local").substr(11, 5), "04:00");
  EXPECT_EQ(loaded[0].Str("utc").substr(11, 5), "12:00");
  // The label reads as on a device without a zone whose clock starts at 04:00, not 12:00.
  plat::testing::ProgramRun atFour = RunPlayer(PageDir("four"), "--local-time \"2026-01-01 04:00:00\"");
  plat::testing::ProgramRun atNoon = RunPlayer(PageDir("noon"));
  ASSERT_EQ(atFour.status, 0);
  ASSERT_EQ(atNoon.status, 0);
  EXPECT_TRUE(atNoon.Where("clock").empty());
  EXPECT_EQ(ClockLabel(player), ClockLabel(atFour));
  EXPECT_NE(ClockLabel(player), ClockLabel(atNoon));
  fs::copy_file(player.Shot("player"), plat::testing::OutputDir() + "/dux-after-settings-pacific.png",
                fs::copy_options::overwrite_existing);
}

// This test's own clock is a program of the device that was running before the settings
// program picked the zone: its first look at the time a device second later shows it.
TEST(SharedZone, AProgramAlreadyRunningFollowsTheZoneAtItsNextLook) {
  const std::string dir = PageDir("running");
  plat::DeviceScope running(RunningProgram(dir));
  plat::device::SeedTimeZones();
  auto hourAndMinute = [] {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", now.wHour, now.wMinute);
    return std::string(text);
  };
  ASSERT_EQ(hourAndMinute(), "12:00");
  PickPacific(dir);
  ::Sleep(1000);
  EXPECT_EQ(hourAndMinute(), "04:00");
  SYSTEMTIME utc;
  ::GetSystemTime(&utc);
  EXPECT_EQ(utc.wHour, 12);
  auto clock = running.device().journal().Entries("clock");
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_TRUE(clock[0].Bool("loaded"));
  EXPECT_EQ(clock[0].Int("bias"), 480);
}

// Pacific picked, then Mountain, whose database entry is damaged: the settings program
// keeps Pacific and says why in its trace, a program already running keeps following
// Pacific, and the player started after starts with Pacific.
TEST(SharedZone, ADamagedZonePickedInTheSettingsIsInstalledByNoProgram) {
  struct Case {
    const char* name;
    std::int32_t bias;
    int standardMonth;
  } cases[] = {
      {"month-13", 420, 13},
      {"bias-100-days", 144000, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = PageDir(std::string("damaged-") + c.name);
    plat::DeviceScope running(RunningProgram(dir));
    plat::device::SeedTimeZones();
    SettingsRun settings =
        RunSettings(dir, Seed("Zone = dword:1\n" + MountainTziSeed(c.bias, 0, -60, c.standardMonth, 2)),
                    std::string(kOpenTime) + kTapZoneButton + "tap 170 162\nwait 300\ntap 170 214\nwait 300\n" +
                        "tap 50 255\nwait 300\nshot time\n");
    ASSERT_EQ(settings.status, 0);
    auto installed = settings.Where("clock", "op", "zone");
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].Int("bias"), 480);
    EXPECT_EQ(settings
                  .Where("trace", "text",
                         "ApplyTimeZone: Time Zones\\Mountain Standard Time makes no sense as a zone; the "
                         "clock keeps its zone\r\n")
                  .size(),
              1u);
    auto set = settings.Where("clock", "op", "set");
    ASSERT_EQ(set.size(), 1u) << "the clock is set again only after Pacific";
    EXPECT_EQ(set[0].Str("local").substr(11, 5), "04:00");

    ::Sleep(1000);
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    EXPECT_EQ(now.wHour, 4);
    std::vector<int> biases;
    for (const auto& e : running.device().journal().Entries("clock")) biases.push_back(static_cast<int>(e.Int("bias")));
    EXPECT_EQ(biases, std::vector<int>{480});

    plat::testing::ProgramRun player = RunPlayer(dir);
    ASSERT_EQ(player.status, 0);
    auto loaded = player.Where("clock", "op", "zone");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].Str("name"), "Pacific Standard Time");
    EXPECT_EQ(loaded[0].Str("local").substr(11, 5), "04:00");
  }
}

}  // namespace
