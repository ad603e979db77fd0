// The colour-mode page as a person uses it: the order in which a choice reaches the
// registry, the shell, the picture library and the backlight, and the page by day and
// by night.
#include <gtest/gtest.h>

#include "page_test_helpers.h"
#include "screen_checks.h"

namespace {

using namespace pagetest;

const char kTapAuto[] = "tap 60 66\n";
const char kTapDay[] = "tap 60 136\n";
const char kTapNight[] = "tap 60 205\n";

// What a choice does, in order, from the page's opening on.
std::vector<std::string> Steps(const SettingsRun& run) {
  std::vector<std::string> steps;
  bool open = false;
  for (const auto& e : run.journal) {
    if (e.kind == "window" && e.Str("op") == "title" && e.Str("title") == "ColorModeDlg") open = true;
    if (!open) continue;
    if (e.kind == "reg.write") steps.push_back("write " + e.Str("value") + " " + std::to_string(e.Int("data")));
    if (e.kind == "window" && (e.Str("op") == "show" || e.Str("op") == "hide") && e.Str("title") == "Tessel")
      steps.push_back(e.Str("op") + " shell");
    if (e.kind == "library") steps.push_back(e.Str("op") + " " + e.Str("path"));
    if (e.kind == "msg" && e.Str("msg") == "WM_SYSTEM_SETTING_CHANGED")
      steps.push_back(e.Str("how") + " " + std::to_string(e.Int("wparam")) + "," + std::to_string(e.Int("lparam")) +
                      (e.Str("how") == "broadcast" ? "" : " to " + e.Str("to")));
    if (e.kind == "backlight") steps.push_back("backlight " + std::to_string(e.Int("level")));
  }
  return steps;
}

TEST(ColorModePage, AChoiceReachesRegistryShellLibraryAndBacklightInOrder) {
  // The shell's window starts hidden here: its first hiding leaves no trace, the
  // second choice shows where it falls.
  const std::vector<std::string> nightToDay = {"write ColorMode 1",
                                               "free \\Windows\\LumevaNight.dll",
                                               "load \\Windows\\LumevaDay.dll",
                                               "post 1,1 to Tessel",
                                               "backlight 4",
                                               "show shell"};
  std::vector<std::string> andBack = nightToDay;
  for (const char* step : {"write ColorMode 2", "hide shell", "free \\Windows\\LumevaDay.dll",
                           "load \\Windows\\LumevaNight.dll", "post 2,1 to Tessel", "backlight 2", "show shell"})
    andBack.push_back(step);
  struct Case {
    const char* name;
    std::string seed;
    std::string taps;
    std::vector<std::string> steps;
  } cases[] = {
      {"night-to-day", kNight, std::string(kTapDay) + "wait 300\n", nightToDay},
      // Back before any paint: the shell still comes back with the new level.
      {"back-at-once", kNight, std::string(kTapDay) + "tap 50 255\nwait 300\n", nightToDay},
      {"and-back", kNight, std::string(kTapDay) + "wait 300\n" + kTapNight + "wait 300\n", andBack},
      {"day-in-day",
       "ColorMode = dword:0\nCurrentColor = dword:0\n",
       std::string(kTapDay) + "wait 300\n",
       {"write ColorMode 1", "post 1,1 to Tessel", "backlight 4", "show shell"}},
      {"auto",
       "",
       std::string(kTapAuto) + "wait 300\n" + kTapAuto + "wait 300\n",
       {"write ColorMode 0", "broadcast 0,1", "backlight 4", "show shell"}},
      {"same-row", "", std::string(kTapDay) + "wait 300\n", {}},
      {"on-a-hole", "", "tap 124 64\nwait 300\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run =
        RunSettings(Dir(std::string("color-") + c.name), Seed(c.seed),
                    "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_ACK 4 2\n" + std::string(kOpenColorMode) + c.taps);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Steps(run), c.steps);
    EXPECT_EQ(run.Kind("reg.flush").size(), run.Kind("reg.write").size());
  }
}

TEST(ColorModePage, ThePageByDayAndByNight) {
  SettingsRun run = RunSettings(Dir("color-shots"), Seed(),
                                std::string(kOpenColorMode) + "shot day\n" + kTapNight +
                                    "wait 300\nshot night\ntap 50 255\nwait 300\nshot menu\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_GT(run.Shot("day").At(240, 250).Brightness(), 180);
  EXPECT_LT(run.Shot("night").At(240, 250).Brightness(), 90);
  // The Back button came back after the swap hid it, in the night pictures.
  EXPECT_LT(run.Shot("night").At(8, 246).Brightness(), 90);
  EXPECT_LT(run.Shot("menu").At(3, 60).Brightness(), 60);
  KeepShot(run, "day", "color-mode-day");
  KeepShot(run, "night", "color-mode-night");
}

// The row pictures are wider than the rows: a choice repaints the old row over its whole
// picture, so the page then looks as it does when opened with that choice.
TEST(RowPages, AChoiceLeavesNoStripeOfTheOldSelection) {
  struct Case {
    const char* name;
    const char* open;
    std::string before, tap, after;
  } cases[] = {
      {"color-mode", kOpenColorMode, "", kTapAuto, "ColorMode = dword:0\nCurrentColor = dword:0\n"},
      {"usb", kOpenUsb, "", "tap 100 80\n", "USBFN = dword:1\n"},
      {"usb-back", kOpenUsb, "USBFN = dword:1\n", "tap 100 190\n", "USBFN = dword:0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun chosen =
        RunSettings(Dir(std::string("stripe-") + c.name), Seed(c.before), c.open + c.tap + "wait 300\nshot page\n");
    SettingsRun opened =
        RunSettings(Dir(std::string("stripe-opened-") + c.name), Seed(c.after), c.open + std::string("shot page\n"));
    ASSERT_EQ(chosen.status, 0);
    ASSERT_EQ(opened.status, 0);
    EXPECT_TRUE(settingstest::SameScreen(chosen.Shot("page"), opened.Shot("page")));
  }
}

}  // namespace
