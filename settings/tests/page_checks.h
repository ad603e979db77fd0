// Journal and screenshot checks the page tests share.
#pragma once

#include <string>
#include <vector>

#include "settings_run.h"
#include "testing/device_test.h"

namespace settingstest {

inline const char kSettingsKeyPath[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL";

inline std::string PageDir(const std::string& name) { return plat::testing::ScratchDir("/" + name); }

// The values written under `key`, as "Name=data" in the order they were written.
inline std::vector<std::string> Writes(const SettingsRun& run, const std::string& key = kSettingsKeyPath) {
  std::vector<std::string> writes;
  for (const auto& e : run.Kind("reg.write"))
    if (e.Str("key") == key) writes.push_back(e.Str("value") + "=" + std::to_string(e.Int("data")));
  return writes;
}

inline int Flushes(const SettingsRun& run, const std::string& key = kSettingsKeyPath) {
  int n = 0;
  for (const auto& e : run.Kind("reg.flush"))
    if (e.Str("key") == key) ++n;
  return n;
}

// The (wParam, lParam) pairs of one message, as "w,l".
inline std::vector<std::string> Posts(const SettingsRun& run, const std::string& name) {
  std::vector<std::string> posts;
  for (const auto& e : run.Messages(name))
    posts.push_back(std::to_string(e.Int("wparam")) + "," + std::to_string(e.Int("lparam")));
  return posts;
}

inline int Clicks(const SettingsRun& run) {
  int n = 0;
  for (const auto& e : run.Kind("sound"))
    if (e.Str("name") == "Qbutton.wav") ++n;
  return n;
}

// What the keys did, in order: "key NAME" for each key pressed, "close TITLE" for each
// page (or the menu) that went away, "exit" when the program ended.
inline std::vector<std::string> KeySteps(const SettingsRun& run) {
  std::vector<std::string> steps;
  for (const auto& e : run.journal) {
    if (e.kind == "script" && e.Str("command").rfind("key ", 0) == 0) steps.push_back(e.Str("command"));
    if (e.kind == "window" && e.Str("op") == "destroy" && !e.Str("title").empty())
      steps.push_back("close " + e.Str("title"));
    if (e.kind == "exit") steps.push_back("exit");
  }
  return steps;
}

// Keeps a screenshot where a person can look at it.
inline void Keep(const SettingsRun& run, const std::string& shot, const std::string& as) {
  fs::copy_file(run.dir + "/shots/" + shot + ".png", plat::testing::OutputDir() + "/" + as + ".png",
                fs::copy_options::overwrite_existing);
}

// Menu items and the time page's buttons, where a person taps them.
inline const char kOpenLanguage[] = "wait 200\ntap 120 205\nwait 300\n";
inline const char kOpenTime[] = "wait 200\ntap 350 110\nwait 300\n";
inline const char kTapZoneButton[] = "tap 120 135\nwait 300\n";

}  // namespace settingstest
