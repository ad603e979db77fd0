// What the page tests share: a scratch folder per run, the menu's taps that open each
// page, journal filters and copies of screenshots for a person to look at.
#pragma once

#include <string>
#include <vector>

#include "settings_run.h"
#include "testing/device_test.h"

namespace pagetest {

using settingstest::RunSettings;
using settingstest::Seed;
using settingstest::SettingsRun;

inline std::string Dir(const std::string& name) { return plat::testing::ScratchDir("/" + name); }

// Opens a page from the menu after its start.
const char kOpenBrightness[] = "wait 200\ntap 120 66\nwait 300\n";
const char kOpenColorMode[] = "wait 200\ntap 60 136\nwait 300\n";
const char kOpenVolume[] = "wait 200\ntap 350 58\nwait 300\n";
const char kOpenBattery[] = "wait 200\ntap 350 160\nwait 300\n";
const char kOpenUsb[] = "wait 200\ntap 350 214\nwait 300\n";

const char kNight[] = "ColorMode = dword:2\n";

// Messages with a fixed (unregistered) number, which the journal gives as a number.
inline std::vector<plat::JournalEntry> Numbered(const SettingsRun& run, long long number) {
  std::vector<plat::JournalEntry> out;
  for (const auto& e : run.Kind("msg"))
    if (!e.Str("msg").size() && e.Int("msg") == number) out.push_back(e);
  return out;
}

// Registry writes of one value, in order.
inline std::vector<long long> Writes(const SettingsRun& run, const std::string& value) {
  std::vector<long long> out;
  for (const auto& e : run.Kind("reg.write"))
    if (e.Str("value") == value) out.push_back(e.Int("data"));
  return out;
}

inline void KeepShot(const SettingsRun& run, const std::string& shot, const std::string& as) {
  settingstest::fs::copy_file(run.dir + "/shots/" + shot + ".png", plat::testing::OutputDir() + "/" + as + ".png",
                              settingstest::fs::copy_options::overwrite_existing);
}

}  // namespace pagetest
