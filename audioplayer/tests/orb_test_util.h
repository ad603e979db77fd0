// Helpers for ORB's tests: a device folder with the program's generated skins and font,
// registry seeds for the skin sets, running ORB under the runner, and pixels of
// screenshots and skin bitmaps.
#pragma once

#include <png.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/journal.h"
#include "player_controller.h"
#include "testing/device_test.h"

// A controller for tests of the windows alone (tests/stub_controller.cpp).
IPlayerController* CreateStubController();
void DeleteStubController(IPlayerController* controller);

namespace orbtest {

namespace fs = std::filesystem;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Equal within what the 16-bit device screen keeps of a colour.
inline bool Near(Rgb a, Rgb b, int tolerance = 9) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::string Describe(Rgb c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // top-down
  bool ok() const { return width > 0; }
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Picture ReadPng(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < buf.size(); i += 3) p.pixels.push_back({buf[i], buf[i + 1], buf[i + 2]});
  return p;
}

// The 24-bit bottom-up BMPs that the skin generator writes.
inline Picture ReadBmp(const std::string& path) {
  Picture p;
  std::ifstream f(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), {});
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return p;
  auto u32 = [&](size_t o) { return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<std::uint32_t>(d[o + 3]) << 24; };
  std::uint32_t off = u32(10);
  int w = static_cast<int>(u32(18)), h = static_cast<int>(u32(22));
  if (d[28] != 24 || w <= 0 || h <= 0) return p;
  size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
  if (off + row * h > d.size()) return p;
  p.width = w;
  p.height = h;
  p.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t i = off + row * (h - 1 - y) + static_cast<size_t>(x) * 3;
      p.pixels[static_cast<size_t>(y) * w + x] = {d[i + 2], d[i + 1], d[i]};
    }
  return p;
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

struct OrbRun {
  int status = -1;
  std::string dir;
  std::vector<plat::JournalEntry> journal;
  std::string Shot(const std::string& name) const { return dir + "/shots/" + name + ".png"; }
  std::vector<plat::JournalEntry> Kind(const std::string& kind) const {
    std::vector<plat::JournalEntry> out;
    for (const auto& e : journal)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
};

// A device folder below `dir` with ORB's program folder copied in (the device does not
// follow links out of its root).
inline void MakeDevice(const std::string& dir) {
  fs::create_directories(dir + "/device/DataStorage");
  fs::create_directories(dir + "/device/ResidentFlash");
  fs::copy(ORB_PROGRAM_DIR, dir + "/device/ResidentFlash/ORB",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

inline OrbRun RunOrb(const std::string& dir, const std::string& seed, const std::string& script) {
  OrbRun run;
  run.dir = dir;
  if (!fs::exists(dir + "/device")) MakeDevice(dir);
  std::ofstream(dir + "/seed.txt") << seed;
  std::ofstream(dir + "/script.txt") << script;
  std::string cmd = std::string(ORB_PATH) + " --device " + dir + "/device --virtual-time --seed " + dir +
                    "/seed.txt --journal " + dir + "/journal.jsonl --script " + dir + "/script.txt --shots " + dir +
                    "/shots 2>" + dir + "/stderr.txt";
  int status = std::system(cmd.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (fs::exists(dir + "/journal.jsonl")) run.journal = plat::Journal::ParseFile(dir + "/journal.jsonl");
  return run;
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
