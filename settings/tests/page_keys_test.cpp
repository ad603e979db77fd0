// Enter and Escape as a person presses them in the running settings program: each
// closes the page on top, as its Back does, and on the menu ends the program, whatever
// the shell did meanwhile.
#include <gtest/gtest.h>

#include "page_checks.h"
#include "page_test_helpers.h"

namespace {

using namespace settingstest;
using pagetest::kNight;
using pagetest::kOpenBattery;
using pagetest::kOpenBrightness;
using pagetest::kOpenColorMode;
using pagetest::kOpenUsb;
using pagetest::kOpenVolume;

using Strings = std::vector<std::string>;

constexpr char kMenu[] = "Velmar_Cfg";

bool ShellShown(const SettingsRun& run) {
  for (const auto& e : run.Where("window", "op", "show"))
    if (e.Str("title") == "Tessel") return true;
  return false;
}

// A colour choice hides the shell and shows it again; the page, the menu and every
// page opened later keep their keys (they used to lose them to the shell's window).
TEST(PageKeys, AColourChoiceLeavesThePagesAndTheMenuTheirKeys) {
  struct Case {
    const char* name;
    std::string colors;
    const char* choice;
  } cases[] = {
      {"day-to-night", "", "tap 60 205\n"},
      {"night-to-day", kNight, "tap 60 136\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(std::string("keys-color-") + c.name), Seed(c.colors),
                                  std::string("wait 200\ntap 99 136\nwait 300\n") + c.choice +
                                      "wait 300\nshot chosen\nkey VK_ESCAPE\nwait 300\nshot menu\n" + kOpenBrightness +
                                      "key VK_RETURN\nwait 300\nkey VK_ESCAPE\nwait 300\nshot not-reached\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(ShellShown(run));
    EXPECT_EQ(KeySteps(run), (Strings{"key VK_ESCAPE", "close ColorModeDlg", "key VK_RETURN", "close BrightnessDlg",
                                      "key VK_ESCAPE", "close " + std::string(kMenu), "exit"}));
    // The menu is on the screen in the new colours after the page.
    EXPECT_NE(run.Shot("menu").Region(0, 0, 480, 272), run.Shot("chosen").Region(0, 0, 480, 272));
    EXPECT_FALSE(run.Shot("not-reached").ok());
    Keep(run, "menu", std::string("settings-keys-after-") + c.name);
  }
}

// Every page of the menu closes on either key, as Back closes it; the next key ends
// the program from the menu.
TEST(PageKeys, EnterAndEscapeCloseEachPageOfTheMenu) {
  struct Case {
    const char* open;
    const char* title;
    const char* key;
  } cases[] = {
      {kOpenBrightness, "BrightnessDlg", "VK_ESCAPE"}, {kOpenColorMode, "ColorModeDlg", "VK_RETURN"},
      {kOpenLanguage, "LanguageDlg", "VK_ESCAPE"},     {kOpenVolume, "VolumeMixerDlg", "VK_RETURN"},
      {kOpenTime, "TimeSettingsDlg", "VK_ESCAPE"},     {kOpenBattery, "BatteryInfoDlg", "VK_RETURN"},
      {kOpenUsb, "UsbModeDlg", "VK_ESCAPE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string key = std::string("key ") + c.key;
    SettingsRun run = RunSettings(PageDir(std::string("keys-page-") + c.title), Seed(),
                                  std::string(c.open) + key + "\nwait 300\n" + key + "\nwait 300\nshot not-reached\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(KeySteps(run),
              (Strings{key, std::string("close ") + c.title, key, "close " + std::string(kMenu), "exit"}));
  }
}

// Enter or Escape held on a page, 1.2 s: the press closes the page alone, as Back does;
// its repeats and its release come to the menu and do nothing there (they used to close
// the menu too, ending the program). The menu goes on: it shows as after a single key,
// and the next key ends the program.
TEST(PageKeys, AKeyHeldOnAPageClosesThatPageAlone) {
  const int kRepeats = 12;
  for (const char* key : {"VK_RETURN", "VK_ESCAPE"}) {
    SCOPED_TRACE(key);
    const std::string down = std::string("key ") + key + " down", up = std::string("key ") + key + " up";
    std::string held = down + "\nwait 660\n";
    for (int i = 0; i < kRepeats; ++i) held += down + "\nwait 40\n";
    held += up + "\nwait 300\n";
    SettingsRun run = RunSettings(PageDir(std::string("keys-held-") + key), Seed(),
                                  std::string(kOpenBrightness) + held + "shot menu\nkey VK_ESCAPE\nwait 300\n");
    SettingsRun once = RunSettings(PageDir(std::string("keys-once-") + key), Seed(),
                                   std::string(kOpenBrightness) + "key " + key + "\nwait 300\nshot menu\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(once.status, 0);
    Strings steps = {down, "close BrightnessDlg"};
    steps.insert(steps.end(), kRepeats, down);
    for (const std::string& step :
         {up, std::string("key VK_ESCAPE"), "close " + std::string(kMenu), std::string("exit")})
      steps.push_back(step);
    EXPECT_EQ(KeySteps(run), steps);
    EXPECT_EQ(run.Shot("menu").Region(0, 0, 480, 272), once.Shot("menu").Region(0, 0, 480, 272));
  }
}

// The zone page opened from the time page (both regions): either key closes the zone
// page alone, as Back does, and the time page shows the zone picked there; the next
// key closes the time page (the keys used to reach the time page beneath).
TEST(PageKeys, TheZonePageClosesOnItsKeysAsBackClosesIt) {
  struct Case {
    const char* name;
    std::string region;
    const char* pick;
    const char* key;
  } cases[] = {
      {"list-escape", "", "tap 170 162\n", "VK_ESCAPE"},
      {"list-enter", "", "tap 170 162\n", "VK_RETURN"},
      {"rows-escape", "Region = dword:1\n", "tap 100 136\n", "VK_ESCAPE"},
      {"rows-enter", "Region = dword:1\n", "tap 100 136\n", "VK_RETURN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string toZones = std::string(kOpenTime) + kTapZoneButton + c.pick + "wait 300\n";
    const std::string key = std::string("key ") + c.key;
    SettingsRun run =
        RunSettings(PageDir(std::string("keys-zone-") + c.name), Seed("Zone = dword:1\n" + c.region),
                    toZones + key + "\nwait 300\nshot time\n" + key + "\nwait 300\nshot menu\n" + key + "\nwait 300\n");
    SettingsRun back = RunSettings(PageDir(std::string("keys-zone-back-") + c.name),
                                   Seed("Zone = dword:1\n" + c.region), toZones + "tap 50 255\nwait 300\nshot time\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(back.status, 0);
    EXPECT_EQ(KeySteps(run), (Strings{key, "close TimeZoneDlg", key, "close TimeSettingsDlg", key,
                                      "close " + std::string(kMenu), "exit"}));
    EXPECT_EQ(run.Shot("time").Region(0, 0, 480, 272), back.Shot("time").Region(0, 0, 480, 272));
    EXPECT_EQ(Writes(run), Writes(back));
  }
}

}  // namespace
