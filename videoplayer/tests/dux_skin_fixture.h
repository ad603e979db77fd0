// Small skin sets for DUX's tests: the four page descriptions with their pictures, as a
// folder or a ZIP package, and the registry lines that select them. Every picture is a
// pattern of its own, so a screenshot tells which skin and which page it shows.
#pragma once


#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "skin_text_writer.h"
#include "testing/program_run.h"
#include "zip_writer.h"

namespace duxskin {

using Pixel = std::function<std::uint32_t(int x, int y)>;  // 0xRRGGBB

// A 24-bit bottom-up BMP, as skin pictures are stored.
inline std::string Bmp(int w, int h, const Pixel& pixel) {
  const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  const std::uint32_t size = 54 + row * static_cast<std::uint32_t>(h);
  std::string out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  out += "BM";
  put(size, 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<std::uint32_t>(w), 4), put(static_cast<std::uint32_t>(h), 4), put(1, 2), put(24, 2);
  put(0, 4), put(row * static_cast<std::uint32_t>(h), 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int y = h - 1; y >= 0; --y) {
    std::string line;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = pixel(x, y);
      line.push_back(static_cast<char>(c & 0xFF));
      line.push_back(static_cast<char>(c >> 8 & 0xFF));
      line.push_back(static_cast<char>(c >> 16 & 0xFF));
    }
    line.resize(row, '\0');
    out += line;
  }
  return out;
}

inline std::string Solid(int w, int h, std::uint32_t c) {
  return Bmp(w, h, [c](int, int) { return c; });
}

constexpr std::uint32_t kPressedFace = 0xFFFFFF, kDisabledFace = 0x808080;

// A button strip of four 40x40 quarters: the normal face, the pressed (and checked)
// face, the disabled face, and the shape (black inside, magenta in the corners).
inline std::string ButtonStrip(std::uint32_t normal) {
  return Bmp(160, 40, [=](int x, int y) -> std::uint32_t {
    const int q = x / 40, lx = x % 40;
    if (q == 3) return (lx < 3 || lx > 36) && (y < 3 || y > 36) ? 0xFF00FF : 0x000000;
    return q == 0 ? normal : q == 1 ? kPressedFace : kDisabledFace;
  });
}

// The background of a page: a gradient over the page's own hue, so that any pixel tells
// page and skin apart from another's.
inline std::uint32_t Background(int hue, int x, int y) {
  return static_cast<std::uint32_t>(hue) << 16 | static_cast<std::uint32_t>(x * 255 / 480) << 8 |
         static_cast<std::uint32_t>(y * 255 / 272);
}

// Where the test skins put their controls.
struct Place {
  int x, y;
};
constexpr Place kBack{10, 220}, kResume{60, 220}, kUp{400, 60}, kDown{400, 150}, kExtra{110, 220}, kNand{160, 220};
constexpr Place kBattery{430, 240};
constexpr int kBatteryWidth = 40, kBatteryHeight = 20;
constexpr Place kPlayButton{220, 200}, kControlBack{10, 200};
// The clock label's band.
constexpr int kClockLeft = 400, kClockTop = 5, kClockRight = 476, kClockBottom = 35;

struct SkinSet {
  std::map<std::string, std::string> files;  // member or file name -> bytes
};

// `position` is the page's place on the screen: left, top, right, bottom.
inline std::string Page(const std::string& background, const std::string& controls,
                        const std::string& position = "0,0,480,272") {
  return skinfx::Utf16File("<?xml version=\"1.0\"?>\n<player_skin version=\"1\">\n <player_window>\n  <main image=\"" +
                           background + "\" position=\"" + position + "\"/>\n" + controls +
                           " </player_window>\n</player_skin>\n");
}

inline std::string Button(const std::string& id, Place p, const std::string& image) {
  return "  <button id=\"" + id + "\" position=\"" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
         std::to_string(p.x + 40) + "," + std::to_string(p.y + 40) + "\" image=\"" + image + "\"/>\n";
}

inline std::string Label(const std::string& id, const std::string& rect, const std::string& color = "#FFFFFF") {
  return "  <label id=\"" + id + "\" position=\"" + rect + "\" color=\"" + color +
         "\" font_name=\"Tahoma\" font_size=\"18\"/>\n";
}

inline std::string Slider(const std::string& id, int x, int y) {
  return "  <slider id=\"" + id + "\" position=\"" + std::to_string(x) + "," + std::to_string(y) + "," +
         std::to_string(x + 300) + "," + std::to_string(y + 16) +
         "\" margin=\"0,0,0,0\" thumb_image=\"thumb.bmp\" bar_image=\"bar.bmp\" fill_image=\"fill.bmp\"/>\n";
}

// Skin set number `n` (0 or 1): the same pages in other colours; set 1's browser has a
// button "browser_extra" set 0 lacks, lacks set 0's "browser_down", and makes set 0's
// button "browser_nand" a label.
inline SkinSet MakeSkinSet(int n) {
  SkinSet s;
  const int hue = n == 0 ? 0x20 : 0xC0;
  const char* pages[] = {"browser", "play", "control", "mtp"};
  for (int p = 0; p < 4; ++p)
    s.files[std::string(pages[p]) + "_bg.bmp"] =
        Bmp(480, 272, [hue, p](int x, int y) { return Background(hue + p * 0x10, x, y); });
  const std::uint32_t face = n == 0 ? 0x3060C0 : 0xC06030;
  s.files["back.bmp"] = ButtonStrip(face);
  s.files["toggle.bmp"] = ButtonStrip(face + 0x101010);
  s.files["up.bmp"] = ButtonStrip(face + 0x202020);
  s.files["battery.bmp"] = Solid(kBatteryWidth, kBatteryHeight, 0x606060);
  // Left half the level's colour, right half the charging picture.
  s.files["battery_fill.bmp"] = Bmp(2 * kBatteryWidth, kBatteryHeight, [](int x, int) -> std::uint32_t {
    return x < kBatteryWidth ? 0x00C000 : 0xF0F000;
  });
  s.files["thumb.bmp"] = Bmp(64, 16, [](int x, int) -> std::uint32_t { return x < 48 ? 0xE0E0E0 : 0xFF00FF; });
  s.files["bar.bmp"] = Solid(300, 16, 0x404040);
  s.files["fill.bmp"] = Solid(300, 16, 0x4080FF);

  const std::string strings = "  <misc id=\"UsedString\" NoMediaLoaded=\"No media " + std::to_string(n) +
                              "\" MyVideos=\"My videos\" NoVideos=\"No videos\" LOADING=\"Loading\" "
                              "RESUMING=\"Resuming\" MSG_FAIL=\"Failed\"/>\n";
  std::string browser = Button("browser_back", kBack, "back.bmp") + Button("browser_resume", kResume, "toggle.bmp") +
                        Button("browser_up", kUp, "up.bmp") + Label("title", "100,5,380,35") +
                        Label("systemtime", "400,5,476,35") +
                        "  <bitmap id=\"browser_battery\" position=\"430,240,470,260\" margin=\"0,0,0,0\" "
                        "image=\"battery.bmp\" main_image=\"battery_fill.bmp\"/>\n" +
                        "  <listctrl id=\"browser_list\" position=\"20,50,360,210\" color=\"#FFFFFF\" "
                        "focuscolor=\"#000000\" font_name=\"Tahoma\" font_size=\"18\"/>\n" +
                        strings;
  browser += n == 0 ? Button("browser_down", kDown, "up.bmp") : Button("browser_extra", kExtra, "up.bmp");
  // The same id for a button in set 0 and a label in set 1.
  browser += n == 0 ? Button("browser_nand", kNand, "back.bmp") : Label("browser_nand", "160,220,200,260");
  s.files["browser.xml"] = Page("browser_bg.bmp", browser);
  s.files["play.xml"] = Page("play_bg.bmp", Label("play_title", "40,100,440,160") + Slider("play_loading", 90, 180));
  s.files["control.xml"] = Page(
      "control_bg.bmp", Button("control_back", kControlBack, "back.bmp") +
                            Button("control_play", kPlayButton, "toggle.bmp") + Slider("control_position", 90, 150) +
                            Label("time", "20,110,120,140") + Label("duration", "360,110,460,140"));
  s.files["mtp.xml"] = Page("mtp_bg.bmp", Label("mtp_text", "40,100,440,160"));
  return s;
}

inline void WriteFolder(const std::string& dir, const SkinSet& set) {
  std::filesystem::create_directories(dir);
  for (const auto& f : set.files) std::ofstream(dir + "/" + f.first, std::ios::binary) << f.second;
}

// The set as one ZIP package; `twins` adds a 480-pixel ".xml4" browser with the mtp
// page's background, so a screenshot shows which of the two was read.
inline std::string Package(const SkinSet& set, bool twins = false) {
  std::vector<zipfx::Member> members;
  for (const auto& f : set.files) members.push_back(zipfx::Deflated(f.first, f.second));
  if (twins) members.push_back(zipfx::Deflated("browser.xml4", Page("mtp_bg.bmp", "")));
  return zipfx::Build(members);
}

// Registry lines of a skin set under Software\DUX\<subkey>, in the runner's seed format.
inline std::string SkinSetSeed(const std::string& subkey, const std::string& skinPath) {
  std::string escaped;
  for (char c : skinPath) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return "[HKEY_CURRENT_USER\\Software\\DUX\\" + subkey + "]\nSkinPath = sz:\"" + escaped +
         "\"\nBrowserFileName = sz:\"browser.xml\"\nControlFileName = sz:\"control.xml\"\n"
         "PlayFileName = sz:\"play.xml\"\nMTPFileName = sz:\"mtp.xml\"\n\n";
}

inline std::string CurrentSkinSeed(int id) {
  return "[HKEY_CURRENT_USER\\Software\\DUX]\nCurrentSkinID = dword:" + std::to_string(id) + "\n\n";
}

// ---- Screenshots ----------------------------------------------------------------------------------

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top-down
  bool ok() const { return width > 0; }
  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Shot ToShot(const plat::testing::Picture& picture) {
  Shot shot;
  shot.width = picture.width;
  shot.height = picture.height;
  for (const auto& p : picture.pixels)
    shot.pixels.push_back(static_cast<std::uint32_t>(p.r) << 16 | p.g << 8 | p.b);
  return shot;
}

inline Shot ReadShot(const std::string& path) { return ToShot(plat::testing::ReadPng(path)); }

// Equal within what the 16-bit screen keeps of a colour.
inline bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 9) return false;
  return true;
}

// The share of a rectangle's pixels that equal the expected picture.
inline double Matching(const Shot& shot, int left, int top, int right, int bottom, const Pixel& expected) {
  int equal = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x, ++all)
      if (Near(shot.At(x, y), expected(x, y))) ++equal;
  return all ? static_cast<double>(equal) / all : 0;
}

// Whether the page's background of skin set n fills the rectangle.
inline double ShowsBackground(const Shot& shot, int set, int page, int left, int top, int right, int bottom) {
  const int hue = (set == 0 ? 0x20 : 0xC0) + page * 0x10;
  return Matching(shot, left, top, right, bottom, [hue](int x, int y) { return Background(hue, x, y); });
}

// Whether a 40x40 button at p shows the face colour inside its shape.
inline double ShowsFace(const Shot& shot, Place p, std::uint32_t face) {
  return Matching(shot, p.x + 5, p.y + 5, p.x + 35, p.y + 35, [face](int, int) { return face; });
}

inline std::uint32_t BackFace(int set) { return set == 0 ? 0x3060C0 : 0xC06030; }
inline std::uint32_t UpFace(int set) { return BackFace(set) + 0x202020; }

// A 24-bit bottom-up BMP as the skin generator writes it; empty when it is not one.
inline Shot ReadBmp(const std::string& path) { return ToShot(plat::testing::ReadBmp(path)); }

enum PageIndex { kBrowserPage = 0, kPlayPage = 1, kControlPage = 2, kMtpPage = 3 };

}  // namespace duxskin
