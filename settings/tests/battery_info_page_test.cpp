// The battery page: the gauge by charge band and on the charger, the percent, and the
// model, version and serial lines, polled on virtual time.
#include "battery_info_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "page_test_helpers.h"

namespace {

using namespace pagetest;

// The charge bands read from the table are 0-24, 25-49, 50-74 and 75 and up, with one picture each
// (144 to 147). On the charger the picture is 148, or 152 once charged, and the percent is -1, so
// no number is drawn.
TEST(BatteryInfoPage, TheGaugeFollowsTheChargeBandAndTheCharger) {
  struct Case {
    bool onCharger, charged;
    int percent;
    int picture, shown;
  } cases[] = {
      {false, false, 0, 144, 0},
      {false, false, 24, 144, 24},
      {false, false, 25, 145, 25},
      {false, false, 49, 145, 49},
      {false, false, 50, 146, 50},
      {false, false, 74, 146, 74},
      {false, false, 75, 147, 75},
      {false, false, 100, 147, 100},
      // No reading: never past the table, never more than 100.
      {false, false, 255, 147, 100},
      {false, true, 30, 145, 30},
      {true, false, 30, 148, -1},
      {true, true, 30, 152, -1},
      {true, false, 255, 148, -1},
  };
  for (const auto& c : cases) {
    // GaugeFor is static, so the whole table is checked without opening the page.
    auto g = CBatteryInfoPage::GaugeFor(c.onCharger, c.charged, c.percent);
    EXPECT_EQ(g.pictureId, c.picture) << c.onCharger << c.charged << " " << c.percent;
    EXPECT_EQ(g.percent, c.shown) << c.onCharger << c.charged << " " << c.percent;
  }
}

// The gauge's left part, which the percent never covers, against the library's picture
// (the screen keeps fewer bits of each colour than the picture).
bool GaugeShows(const settingstest::Picture& shot, int id, const std::string& variant = "day") {
  // The reference BMP comes from the skin directory of the given variant, next to the settings
  // windows directory.
  auto picture = plat::testing::ReadBmp(std::string(SETTINGS_WINDOWS_DIR) + "/../skin-" + variant + "/" +
                                        std::to_string(id) + ".bmp");
  // A picture that cannot be read counts as not shown. An EXPECT_TRUE then fails, but an
  // EXPECT_FALSE would pass, so the negative check in the band test relies on 144.bmp being
  // present.
  if (!picture.ok()) return false;
  // Compares a 180x112 block whose top-left corner is at (92, 46) on screen with the picture from
  // its own origin. Each channel may differ by up to 8.
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 180; ++x) {
      auto a = shot.At(92 + x, 46 + y), b = picture.At(x, y);
      if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8) return false;
    }
  return true;
}

// The box where the percent number is drawn. Comparing it between runs tells whether a different
// number, or none, was drawn.
std::vector<int> Percent(const settingstest::Picture& shot) { return shot.Region(280, 70, 392, 130); }
// The percent reads: the gauge under it has a light field and the number is dark on it.
bool PercentReads(const settingstest::Picture& shot) {
  int dark = 0, light = 0;
  for (int y = 84; y < 116; ++y)
    for (int x = 286; x < 360; ++x) {
      // The check needs at least 40 dark pixels (brightness under 70) and 40 light ones (over 180)
      // in the 74x32 box. This holds only while a dark number sits on a light field.
      const int b = shot.At(x, y).Brightness();
      dark += b < 70;
      light += b > 180;
    }
  return dark >= 40 && light >= 40;
}

std::vector<int> SerialLine(const settingstest::Picture& shot) { return shot.Region(36, 200, 438, 231); }

TEST(BatteryInfoPage, ThePageShowsTheBandAndThePercentAndRedrawsWhenThePercentChanges) {
  SettingsRun low =
      RunSettings(Dir("battery-24"), Seed(), "power battery 24\n" + std::string(kOpenBattery) + "shot page\n");
  SettingsRun band =
      RunSettings(Dir("battery-25"), Seed(), "power battery 25\n" + std::string(kOpenBattery) + "shot page\n");
  ASSERT_EQ(low.status, 0);
  ASSERT_EQ(band.status, 0);
  EXPECT_TRUE(GaugeShows(low.Shot("page"), 144));
  EXPECT_TRUE(GaugeShows(band.Shot("page"), 145));
  // The 24/25 edge is tested from both sides, and 145 must not match the 144 picture, so
  // GaugeShows really tells bands apart.
  EXPECT_FALSE(GaugeShows(band.Shot("page"), 144));
  EXPECT_NE(Percent(low.Shot("page")), Percent(band.Shot("page")));
  EXPECT_TRUE(PercentReads(low.Shot("page")));
  KeepShot(low, "page", "battery-day");

  // The charger alone changes nothing on screen; the next change of the percent
  // redraws the gauge with the charger's picture and no number.
  SettingsRun charger = RunSettings(Dir("battery-charger"), Seed(),
                                    "power battery 60\n" + std::string(kOpenBattery) + "shot off\n" +
                                        "power ac on\npower charging on\nwait 3000\nshot plugged\n"
                                        "power battery 61\nwait 1600\nshot charging\n"
                                        "power charging off\npower battery 62\nwait 1600\nshot charged\n");
  ASSERT_EQ(charger.status, 0);
  EXPECT_TRUE(GaugeShows(charger.Shot("off"), 146));
  // The whole 480x272 screen must stay identical after three seconds on the charger. Connecting
  // the charger alone triggers no repaint.
  EXPECT_EQ(charger.Shot("plugged").Region(0, 0, 480, 272), charger.Shot("off").Region(0, 0, 480, 272));
  // At 61 percent on the charger, the page shows picture 148 and the percent box differs from the
  // one at 60, because no number is drawn.
  EXPECT_TRUE(GaugeShows(charger.Shot("charging"), 148));
  EXPECT_NE(Percent(charger.Shot("charging")), Percent(charger.Shot("off")));
  // With charging off but the charger still connected, the next change gives picture 152, the
  // charged-on-charger row of the table.
  EXPECT_TRUE(GaugeShows(charger.Shot("charged"), 152));
}

void WriteSerial(const std::string& dir, const std::u16string& text) {
  // Writes raw UTF-16 code units, two bytes each, with no byte-order mark and no terminator.
  settingstest::fs::create_directories(dir + "/device/DataStorage");
  std::ofstream(dir + "/device/DataStorage/K77_ID.txt", std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
}

TEST(BatteryInfoPage, TheSerialLineWithAMissingFileAndWithALongOne) {
  SettingsRun missing = RunSettings(Dir("serial-missing"), Seed(), std::string(kOpenBattery) + "shot page\n");
  std::string zeros = Dir("serial-zeros");
  WriteSerial(zeros, u"0000-0000-0000");
  SettingsRun stored = RunSettings(zeros, Seed(), std::string(kOpenBattery) + "shot page\n");
  std::string longDir = Dir("serial-long"), fitDir = Dir("serial-fit");
  WriteSerial(longDir, std::u16string(500, u'7'));
  WriteSerial(fitDir, std::u16string(15, u'7'));  // what a serial number can hold
  SettingsRun longer = RunSettings(longDir, Seed(), std::string(kOpenBattery) + "shot page\n");
  SettingsRun fit = RunSettings(fitDir, Seed(), std::string(kOpenBattery) + "shot page\n");
  for (const SettingsRun* run : {&missing, &stored, &longer, &fit}) ASSERT_EQ(run->status, 0);
  // The line for a missing file must match the line for this stored serial.
  EXPECT_EQ(SerialLine(missing.Shot("page")), SerialLine(stored.Shot("page")));
  // A 500-character serial must draw the same line as a 15-character one, so the page shows at
  // most 15 characters. That line must also differ from the missing-file line.
  EXPECT_EQ(SerialLine(longer.Shot("page")), SerialLine(fit.Shot("page")));
  EXPECT_NE(SerialLine(longer.Shot("page")), SerialLine(missing.Shot("page")));
}

TEST(BatteryInfoPage, NightColoursAndTheTimerEndsWithThePage) {
  SettingsRun run = RunSettings(Dir("battery-night"), Seed(kNight),
                                "power battery 80\n" + std::string(kOpenBattery) + "shot page\n" +
                                    "post BatteryInfoDlg WM_TESSEL_SETTING_SWITCHOUT 0 0\nwait 3000\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(GaugeShows(run.Shot("page"), 147, "night"));
  EXPECT_TRUE(PercentReads(run.Shot("page")));  // black on the night gauge too
  EXPECT_LT(run.Shot("page").At(240, 250).Brightness(), 90);
  // After the switch-out message and three seconds, the page's window must be destroyed exactly
  // once.
  EXPECT_EQ(run.Windows("destroy", "BatteryInfoDlg"), 1);
  KeepShot(run, "page", "battery-night");
}

}  // namespace
