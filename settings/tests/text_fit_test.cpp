// Every language's texts in their places: the main menu's labels beside their icons,
// the USB page's rows and the zone list's names whole, by day and by night. The French
// and Spanish screens are kept for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "page_checks.h"
#include "page_test_helpers.h"
#include "screen_checks.h"

namespace {

using namespace pagetest;
using settingstest::Align;
using settingstest::LibraryPicture;
using settingstest::Picture;
using settingstest::Placed;
using settingstest::Whole;

struct Label {
  RECT rect;
  Align align;
};
// The menu's labels, in the rectangles the menu gives them.
const Label kMenuLabels[] = {
    {{39, 41, 190, 90}, Align::Left},     {{20, 109, 172, 162}, Align::Left},  {{42, 179, 187, 230}, Align::Left},
    {{258, 42, 441, 75}, Align::Right},   {{311, 94, 440, 127}, Align::Right}, {{310, 143, 456, 179}, Align::Right},
    {{258, 199, 442, 232}, Align::Right},
};
const RECT kListTexts[4] = {{75, 41, 270, 73}, {75, 94, 270, 126}, {75, 145, 270, 177}, {75, 198, 270, 230}};
const int kListTops[4] = {32, 84, 136, 188};

// The European languages are chosen on the language list (rows of its two pages).
std::string ChooseEuropean(int language) {
  const int index = language - 3, ys[4] = {58, 110, 162, 214};
  std::string s = "tap 120 205\nwait 300\n";
  if (index >= 4) s += "tap 30 200\nwait 300\n";
  return s + "tap 170 " + std::to_string(ys[index % 4]) + "\nwait 300\ntap 50 255\nwait 300\n";
}

// The menu, the USB page and, in region 0, both pages of the zone list with zone 2
// chosen and then zone 3 (the long names) chosen.
SettingsRun Tour(int language, bool night) {
  const bool europe = language >= 3;
  std::string seed = Seed(std::string(night ? kNight : "") + "Zone = dword:2\n" +
                          (europe ? "Region = dword:1\n" : "Language = dword:" + std::to_string(language) + "\n"));
  std::string script = "wait 300\n" + (europe ? ChooseEuropean(language) : "") + "shot menu\n" + kOpenUsb +
                       "shot usb\ntap 50 255\nwait 300\n";
  if (!europe)
    script += std::string(settingstest::kOpenTime) + settingstest::kTapZoneButton +
              "shot zones\ntap 170 214\nwait 300\nshot chosen\ntap 30 200\nwait 300\nshot zones2\n";
  return RunSettings(Dir("texts-" + std::to_string(language) + (night ? "-night" : "-day")), seed, script);
}

void CheckEveryLanguage(bool night) {
  const char* kept[9] = {nullptr, "fr", "es"};
  const std::string variant = night ? "night" : "day";
  const Picture menu = LibraryPicture(282, variant);
  const Picture usbRows[2] = {LibraryPicture(101, variant), LibraryPicture(104, variant)};  // mass storage chosen
  Picture listRows[8];
  for (int i = 0; i < 8; ++i) listRows[i] = LibraryPicture(117 + i, variant);
  ASSERT_TRUE(menu.ok());
  for (int language = 0; language < 9; ++language) {
    SCOPED_TRACE(variant + " language " + std::to_string(language));
    SettingsRun run = Tour(language, night);
    ASSERT_EQ(run.status, 0);
    const Picture shot = run.Shot("menu");
    for (const Label& l : kMenuLabels) EXPECT_TRUE(Whole(shot, {menu, 0, 0}, l.rect, l.align));
    EXPECT_TRUE(settingstest::OffIcons(shot, {menu, 0, 0}));

    const Picture usb = run.Shot("usb");
    EXPECT_TRUE(Whole(usb, {usbRows[0], 0, 32}, {15, 48, 218, 122}, Align::Centre));
    EXPECT_TRUE(Whole(usb, {usbRows[1], 0, 136}, {15, 151, 218, 225}, Align::Centre));

    if (language < 3) {
      // Zones 0-3 with 2 and then 3 chosen, then zones 4-6.
      struct Page {
        const char* shot;
        int rows, selected;
      } pages[] = {{"zones", 4, 2}, {"chosen", 4, 3}, {"zones2", 3, -1}};
      for (const Page& page : pages) {
        const Picture zones = run.Shot(page.shot);
        for (int i = 0; i < page.rows; ++i)
          EXPECT_TRUE(
              Whole(zones, {listRows[i == page.selected ? 4 + i : i], 64, kListTops[i]}, kListTexts[i], Align::Left))
              << page.shot << " row " << i;
      }
    }
    if (kept[language]) {
      const std::string as = std::string(kept[language]) + "-" + variant;
      KeepShot(run, "menu", "menu-" + as);
      KeepShot(run, "usb", "usb-" + as);
      KeepShot(run, "zones", "zones-" + as);
      KeepShot(run, "zones2", "zones2-" + as);
    }
  }
}

TEST(SettingsTexts, EveryLanguageFitsItsPlacesByDay) { CheckEveryLanguage(false); }
TEST(SettingsTexts, EveryLanguageFitsItsPlacesByNight) { CheckEveryLanguage(true); }

}  // namespace
