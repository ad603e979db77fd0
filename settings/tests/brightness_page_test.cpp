// The brightness page as a person uses it: the shell's levels, taps on the scale, the
// backlight driver and the shell's messages, and the scale on screen.
#include <gtest/gtest.h>

#include "page_test_helpers.h"

namespace {

using namespace pagetest;

std::vector<int> Scale(const settingstest::Picture& shot) { return shot.Region(302, 44, 424, 225); }

// Builds a script line posting the acknowledgement to the shell's window. Its two parameters are
// the day level and the night level.
std::string Ack(int day, int night) {
  return "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_ACK " + std::to_string(day) + " " + std::to_string(night) + "\n";
}

// The scale of a page opened after the shell reported these levels.
std::vector<int> ScaleAt(int day, int night, const std::string& extra = "") {
  // The directory name joins both levels and the first character of the extra seed. Seeds that
  // begin with the same character would therefore share a directory.
  SettingsRun run =
      RunSettings(Dir("brightness-ref-" + std::to_string(day) + std::to_string(night) + extra.substr(0, 1)),
                  Seed(extra), Ack(day, night) + kOpenBrightness + "shot page\n");
  return Scale(run.Shot("page"));
}

// Backlight levels in the order the driver received them.
std::vector<long long> Backlight(const SettingsRun& run) {
  std::vector<long long> levels;
  for (const auto& e : run.Kind("backlight")) levels.push_back(e.Int("level"));
  return levels;
}

TEST(BrightnessPage, LoweringWaitsForThePaintAndRaisingSetsTheBacklightAtOnce) {
  // Start at 4; the tap at y 180 picks level 2 and the one at y 60 picks 6. The tap at x 440 falls
  // outside the scale and must change nothing.
  SettingsRun run = RunSettings(Dir("brightness-taps"), Seed(),
                                Ack(4, 2) + kOpenBrightness + "shot four\n" +
                                    "tap 350 180\nwait 200\nshot two\n"  // level 2
                                    "tap 350 60\nwait 200\nshot six\n"   // level 6
                                    "tap 440 60\nwait 200\n");           // beside the scale
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Windows("title", "BrightnessDlg"), 1);
  EXPECT_EQ(Scale(run.Shot("four")), ScaleAt(4, 2));
  EXPECT_EQ(Scale(run.Shot("two")), ScaleAt(2, 2));
  EXPECT_EQ(Scale(run.Shot("six")), ScaleAt(6, 2));
  EXPECT_NE(Scale(run.Shot("two")), Scale(run.Shot("six")));

  auto changed = run.Messages("WM_TESSEL_BRIGHTNESS_CHANGED");
  // The tap beside the scale sends no change, so only two changes arrive. The night level stays at
  // 2 in each.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].Int("wparam"), 2);
  EXPECT_EQ(changed[0].Int("lparam"), 2);
  EXPECT_EQ(changed[1].Int("wparam"), 6);
  // The change goes to the same window that was asked for the levels when the page opened.
  EXPECT_EQ(changed[0].Str("to"), run.Messages("WM_TESSEL_BRIGHTNESS_QUERY").at(0).Str("to"));
  EXPECT_EQ(Backlight(run), (std::vector<long long>{2, 6}));
  // Nothing of it goes to the registry.
  EXPECT_TRUE(run.Kind("reg.write").empty());
  KeepShot(run, "four", "brightness-day");
}

TEST(BrightnessPage, TheMenuPassesTheShellsChangesOnAndOnlyLevelsOneToSix) {
  // A level of 9 from the shell, and 9 or 0 posted straight to the page as 0x465, must leave the
  // scale at 5.
  SettingsRun run = RunSettings(Dir("brightness-forward"), Seed(),
                                std::string(kOpenBrightness) +
                                    "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_CHANGED 5 2\nwait 200\nshot five\n"
                                    "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_CHANGED 9 2\nwait 200\n"
                                    "post BrightnessDlg 0x465 9 2\nwait 200\n"
                                    "post BrightnessDlg 0x465 0 2\nwait 200\nshot ignored\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Scale(run.Shot("five")), ScaleAt(5, 2));
  EXPECT_EQ(Scale(run.Shot("ignored")), Scale(run.Shot("five")));
  // Raising only redraws.
  EXPECT_TRUE(Backlight(run).empty());

  // With another page open the levels are only kept, and the brightness page opened
  // afterwards shows them.
  SettingsRun other = RunSettings(
      Dir("brightness-other-page"), Seed(),
      std::string(kOpenVolume) + "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_CHANGED 5 2\nwait 200\ntap 50 255\nwait 300\n" +
          "tap 120 66\nwait 300\nshot page\n");
  ASSERT_EQ(other.status, 0);
  EXPECT_EQ(Scale(other.Shot("page")), ScaleAt(5, 2));
}

TEST(BrightnessPage, NightColoursSetTheNightLevelAndASwitchAppliesTheOtherLevel) {
  SettingsRun night = RunSettings(Dir("brightness-night"), Seed(kNight),
                                  Ack(4, 3) + kOpenBrightness + "shot page\ntap 350 95\nwait 200\n");
  ASSERT_EQ(night.status, 0);
  auto changed = night.Messages("WM_TESSEL_BRIGHTNESS_CHANGED");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].Int("wparam"), 4);
  EXPECT_EQ(changed[0].Int("lparam"), 5);
  EXPECT_EQ(Backlight(night), std::vector<long long>{5});
  EXPECT_LT(night.Shot("page").At(240, 250).Brightness(), 90);
  KeepShot(night, "page", "brightness-night");

  // Automatic mode switching to night, sent to both the shell and the page, must apply the
  // acknowledged night level 2 to the backlight.
  SettingsRun automatic = RunSettings(Dir("brightness-switch"), Seed("ColorMode = dword:0\n"),
                                      Ack(4, 2) + kOpenBrightness +
                                          "post Velmar_Cfg WM_TESSEL_SET_DAYNIGHTMODE 1 0\n"
                                          "post BrightnessDlg WM_TESSEL_SET_DAYNIGHTMODE 1 0\nwait 300\nshot night\n");
  ASSERT_EQ(automatic.status, 0);
  EXPECT_EQ(Backlight(automatic), std::vector<long long>{2});
  EXPECT_LT(automatic.Shot("night").At(240, 250).Brightness(), 90);
}

}  // namespace
