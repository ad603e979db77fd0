// Runs sorell_navigation under the runner on a fresh device folder (virtual time, a
// registry seed, a script) and gives back its journal and screenshots.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testing/program_run.h"

namespace settingstest {

namespace fs = std::filesystem;

using plat::testing::Picture;
using plat::testing::ReadPng;
using plat::testing::Rgb;

struct SettingsRun : plat::testing::ProgramRun {
  // The settings tests look at screenshots as pictures rather than as files.
  Picture Shot(const std::string& name) const { return ReadPng(ProgramRun::Shot(name)); }
  // Messages of one name, as the journal names them.
  std::vector<plat::JournalEntry> Messages(const std::string& name) const { return Where("msg", "msg", name); }
  int Windows(const std::string& op, const std::string& title) const {
    int n = 0;
    for (const auto& e : Kind("window"))
      if (e.Str("op") == op && e.Str("title") == title) ++n;
    return n;
  }
};

// The settings key with every value the menu reads; `extra` lines override or add.
inline std::string Seed(const std::string& extra = "") {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL]\n"
         "ColorMode = dword:1\nLanguage = dword:0\nCurrentColor = dword:0\nUSBFN = dword:0\n"
         "ORBVol = dword:4\nNAVVol = dword:4\nZone = dword:2\nTimefmt = dword:0\nDaylight = dword:0\n"
         "SorellVersion = sz:\"1.0.0\"\n" +
         extra;
}

// `options`: further runner options, such as "--local-time ...".
inline SettingsRun RunSettings(const std::string& dir, const std::string& seed, const std::string& script,
                               const std::string& options = "") {
  fs::create_directories(dir + "/device");
  fs::copy(SETTINGS_WINDOWS_DIR, dir + "/device/Windows",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return {plat::testing::RunProgram(SETTINGS_PROGRAM, dir, seed, script, options)};
}

}  // namespace settingstest
