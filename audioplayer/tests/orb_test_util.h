// Helpers for ORB's tests: a device folder with the program's generated skins and font,
// registry seeds for the skin sets, running ORB under the runner, and pixels of
// screenshots and skin bitmaps.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "player_controller.h"
#include "testing/device_test.h"
#include "testing/program_run.h"

// A controller for tests of the windows alone (tests/stub_controller.cpp).
IPlayerController* CreateStubController();
void DeleteStubController(IPlayerController* controller);

namespace orbtest {

namespace fs = std::filesystem;

using plat::testing::Picture;
using plat::testing::ReadBmp;
using plat::testing::ReadPng;
using plat::testing::Rgb;

// Equal within what the 16-bit device screen keeps of a colour.
inline bool Near(Rgb a, Rgb b, int tolerance = 9) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::string Describe(Rgb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

// A skin set written into the seed: the three description paths.
inline std::string SkinSetSeed(const std::string& subkey, const std::string& set, bool withMain = true) {
  std::string dir = "\\\\ResidentFlash\\\\ORB\\\\skins\\\\" + set + "\\\\";
  std::string s = "[HKEY_CURRENT_USER\\Software\\ORB\\" + subkey + "]\n";
  if (withMain) s += "MainPath = sz:\"" + dir + "orb_main_Skin.xml\"\n";
  s += "BrowserPath = sz:\"" + dir + "orb_browser_Skin.xml\"\n";
  s += "MTPPath = sz:\"" + dir + "orb_mtp_Skin.xml\"\n\n";
  return s;
}

using OrbRun = plat::testing::ProgramRun;

// A device folder below `dir` with ORB's program folder copied in (the device does not
// follow links out of its root).
inline void MakeDevice(const std::string& dir) {
  fs::create_directories(dir + "/device/DataStorage");
  fs::create_directories(dir + "/device/ResidentFlash");
  fs::copy(ORB_PROGRAM_DIR, dir + "/device/ResidentFlash/ORB",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

inline OrbRun RunOrb(const std::string& dir, const std::string& seed, const std::string& script) {
  if (!fs::exists(dir + "/device")) MakeDevice(dir);
  return plat::testing::RunProgram(ORB_PATH, dir, seed, script);
}

// The day skin set with the given ORBVol, the screen's tap sound off.
inline std::string MusicSeed(int orbVol) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL]\nORBVol = dword:" + std::to_string(orbVol) +
         "\n\n[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = dword:2\n\n"
         "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
         SkinSetSeed("0", "day");
}

// A scratch device with the demo library's internal store; the card's songs wait aside
// until a "card insert".
inline std::string MusicDevice(const std::string& name) {
  std::string dir = plat::testing::ScratchDir("/" + name);
  MakeDevice(dir);
  fs::copy(std::string(DEMO_MUSIC_DIR) + "/DataStorage", dir + "/device/DataStorage",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::create_directories(dir + "/device/.device");
  fs::copy(std::string(DEMO_MUSIC_DIR) + "/SDMMC", dir + "/device/.device/SDMMC.removed", fs::copy_options::recursive);
  return dir;
}

// Pixels that differ between two pictures inside a rectangle.
inline int Changed(const Picture& a, const Picture& b, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (!Near(a.At(x, y), b.At(x, y))) ++n;
  return n;
}

inline std::string SkinFile(const std::string& set, const std::string& file) {
  return std::string(ORB_PROGRAM_DIR) + "/skins/" + set + "/" + file;
}

}  // namespace orbtest

namespace orbtest {

// Whether a skinned button shows its normal face at (left, top) in a screenshot: inside the
// button's shape (the strip's fourth quarter, magenta outside) the shot holds the first face.
inline bool ShowsButton(const Picture& shot, const std::string& set, const std::string& image, int left, int top) {
  Picture strip = ReadBmp(SkinFile(set, image));
  if (!strip.ok() || strip.width % 4 != 0 || left + strip.width / 4 > shot.width || top + strip.height > shot.height) {
    ADD_FAILURE() << "no picture " << set << "/" << image << " fitting the shot";
    return false;
  }
  const int w = strip.width / 4;
  int inside = 0, equal = 0;
  for (int y = 0; y < strip.height; ++y)
    for (int x = 0; x < w; ++x) {
      if (strip.At(3 * w + x, y).r != 0) continue;
      ++inside;
      if (Near(shot.At(left + x, top + y), strip.At(x, y))) ++equal;
    }
  return inside > 0 && equal > inside * 95 / 100;
}

}  // namespace orbtest
