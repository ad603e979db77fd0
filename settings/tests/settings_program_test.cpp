// sorell_navigation as a person uses it: the runner plays taps and the shell's messages
// on virtual time; the tests read the journal and the screenshots.
#include <gtest/gtest.h>

#include <string>

#include "page_checks.h"
#include "settings_run.h"
#include "testing/device_test.h"

namespace {

using settingstest::SettingsRun;
using settingstest::RunSettings;
using settingstest::Seed;

// Registry key of the program's settings; SettingsReads keeps only reads under it, and the
// no-colour-mode test deletes ColorMode from it.
const char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL";

std::string Dir(const std::string& name) { return plat::testing::ScratchDir("/" + name); }

// A point of the menu's background outside every item.
int BackgroundBrightness(const settingstest::Picture& shot) { return shot.At(3, 60).Brightness(); }

// Value names read under kKey, in journal order; reads of any other key are left out, so the start
// test sees just the settings chain.
std::vector<std::string> SettingsReads(const SettingsRun& run) {
  std::vector<std::string> names;
  for (const auto& e : run.Kind("reg.read"))
    if (e.Str("key") == kKey) names.push_back(e.Str("value"));
  return names;
}

// Each case runs only a single wait of 200 after the start, so every read and write it checks
// comes from the start chain.
TEST(SettingsProgram, StartChainReadsInOrderAndWritesBackAForeignLanguage) {
  const std::vector<std::string> all = {"ColorMode", "Language", "CurrentColor", "USBFN"};
  struct Case {
    const char* name;
    std::string seed;
    std::vector<std::string> reads;
    bool writesLanguage;
  } cases[] = {
      {"language5", Seed("Language = dword:5\n"), all, true},
      {"language2", Seed("Language = dword:2\n"), all, false},
      // Region 1's languages run to 8: the stored one stays (the menu shows it, German).
      {"region1-language6", Seed("Region = dword:1\nLanguage = dword:6\n"), all, false},
      {"region1-language9", Seed("Region = dword:1\nLanguage = dword:9\n"), all, false},
      // The chain stops at the first value it cannot read; nothing is written back then.
      {"nocolor", Seed("Language = dword:5\nCurrentColor = -\n"), {"ColorMode", "Language", "CurrentColor"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(Dir(c.name), c.seed, "wait 200\n");
    ASSERT_EQ(run.status, 0);
    auto reads = SettingsReads(run);
    // The program may read more after the chain: only the first c.reads.size() names are compared,
    // three for nocolor and four for the rest.
    ASSERT_GE(reads.size(), c.reads.size());
    EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + static_cast<long>(c.reads.size())), c.reads);
    int writes = 0;
    // A write-back counts only as Language written with data 0; language5 expects one and
    // language2 none, and the flush count must match it, taken over every key since reg.flush is
    // not filtered here.
    for (const auto& e : run.Kind("reg.write"))
      if (e.Str("value") == "Language" && e.Int("data") == 0) ++writes;
    EXPECT_EQ(writes, c.writesLanguage ? 1 : 0);
    EXPECT_EQ(run.Kind("reg.flush").size(), c.writesLanguage ? 1u : 0u);
  }
}

// ColorMode 1 and 2 pick day and night outright; with 0 the choice follows CurrentColor, 0 for day
// and 1 for night, and the cases 0/5 and 3/0 expect no library load at all.
TEST(SettingsProgram, ChoosesTheLibraryByColorModeAndCurrentColor) {
  struct Case {
    const char* name;
    int colorMode, currentColor;
    const char* library;  // "" for none
  } cases[] = {
      {"mode1", 1, 1, "\\Windows\\LumevaDay.dll"},  {"mode2", 2, 0, "\\Windows\\LumevaNight.dll"},
      {"auto-day", 0, 0, "\\Windows\\LumevaDay.dll"}, {"auto-night", 0, 1, "\\Windows\\LumevaNight.dll"},
      {"auto-bad", 0, 5, ""},                        {"mode3", 3, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seed = Seed("ColorMode = dword:" + std::to_string(c.colorMode) +
                            "\nCurrentColor = dword:" + std::to_string(c.currentColor) + "\n");
    // The menu is shot before the brightness item at 120,66 is tapped, so that page must open
    // whether or not pictures were loaded.
    SettingsRun run = RunSettings(Dir(c.name), seed, "wait 200\nshot menu\ntap 120 66\nwait 300\n");
    ASSERT_EQ(run.status, 0);
    auto loads = run.Kind("library");
    int brightness = BackgroundBrightness(run.Shot("menu"));
    // An empty library string marks the no-library cases; otherwise exactly one load, of that path
    // and with no error field, is expected.
    if (*c.library) {
      ASSERT_EQ(loads.size(), 1u);
      EXPECT_EQ(loads[0].Str("path"), c.library);
      EXPECT_EQ(loads[0].Has("error"), false);
      // The background point at 3,60 tells the two libraries apart: above 180 for the day DLL,
      // below 60 for the night one.
      if (std::string(c.library).find("Day") != std::string::npos)
        EXPECT_GT(brightness, 180);
      else
        EXPECT_LT(brightness, 60);
    } else {
      // No pictures: the texts alone, white on black (below), and the items' rectangles
      // take the touches (earlier the screen stayed black and no touch counted).
      EXPECT_TRUE(loads.empty());
      // With no library the background is as dark as with the night pictures, below 60.
      EXPECT_LT(brightness, 60);
    }
    EXPECT_EQ(run.Windows("title", "BrightnessDlg"), 1);
  }
}

// Colour values no library stands for, or a colour mode stored as text: the menu shows
// its texts alone and stays usable, and its colour-mode page sets things right.
TEST(SettingsProgram, WithoutAPictureLibraryTheTextsAloneStayUsable) {
  struct Case {
    const char* name;
    std::string values;
  } cases[] = {
      {"color-mode-7", "ColorMode = dword:7\n"},
      {"current-color-9", "ColorMode = dword:0\nCurrentColor = dword:9\n"},
      {"color-mode-text", "ColorMode = sz:\"1\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opens colour mode at 60,136, chooses day at 100,136, then taps Back at 50,255 to return to
    // the menu, shooting each screen on the way.
    SettingsRun run = RunSettings(Dir(std::string("texts-alone-") + c.name), Seed(c.values),
                                  "wait 200\nshot menu\ntap 60 136\nwait 300\nshot color-mode\n"
                                  "tap 100 136\nwait 300\nshot day\ntap 50 255\nwait 300\nshot menu-day\n");
    ASSERT_EQ(run.status, 0);
    settingstest::Picture menu = run.Shot("menu");
    EXPECT_LT(BackgroundBrightness(menu), 60);
    // "Color Mode", white on the black screen.
    int lit = 0;
    // Counts values in the Color Mode item's area whose low 8 bits pass 200; more than 50 such
    // values means its text is drawn light on the dark screen.
    for (int v : menu.Region(20, 109, 172, 162)) lit += (v & 0xFF) > 200;
    EXPECT_GT(lit, 50);
    EXPECT_EQ(run.Windows("title", "ColorModeDlg"), 1);
    EXPECT_LT(run.Shot("color-mode").At(240, 200).Brightness(), 60);
    // Day is chosen on the page: stored, and the day pictures are back.
    std::vector<long long> modes;
    // Whatever the start value, even the text one, the day choice writes ColorMode exactly once,
    // with 1.
    for (const auto& e : run.Where("reg.write", "value", "ColorMode")) modes.push_back(e.Int("data"));
    EXPECT_EQ(modes, std::vector<long long>{1});
    // Exactly one load in the whole run: none at the start, then the day DLL after the choice.
    ASSERT_EQ(run.Kind("library").size(), 1u);
    EXPECT_EQ(run.Kind("library")[0].Str("path"), "\\Windows\\LumevaDay.dll");
    EXPECT_GT(run.Shot("day").At(240, 200).Brightness(), 180);
    EXPECT_GT(BackgroundBrightness(run.Shot("menu-day")), 180);
    // Screens of one case alone are kept for a person to look at.
    if (std::string(c.name) == "color-mode-7") {
      settingstest::Keep(run, "menu", "settings-menu-texts-alone");
      settingstest::Keep(run, "color-mode", "settings-color-mode-texts-alone");
    }
  }
}

// The click sound follows the press over an item, and the page the release over that same item: a
// stroke dragged or released away clicks but opens nothing, while a press at 157,137 or on the
// title bar does neither.
TEST(SettingsProgram, AnItemOpensOnlyWhenPressedAndReleasedOverItsMask) {
  struct Case {
    const char* name;
    std::string script;
    const char* page;
    int opened;
    int clicks;
  } cases[] = {
      {"tap", "tap 120 66\n", "BrightnessDlg", 1, 1},
      {"press-move-release", "down 120 66\nmove 130 70\nup 130 70\n", "BrightnessDlg", 1, 1},
      {"dragged-off", "down 350 58\nmove 350 150\nup 350 150\n", "VolumeMixerDlg", 0, 1},
      {"released-outside", "down 350 58\nup 100 150\n", "VolumeMixerDlg", 0, 1},
      {"released-over-hole", "down 60 136\nmove 157 137\nup 157 137\n", "ColorModeDlg", 0, 1},
      {"pressed-on-hole", "down 157 137\nup 157 137\n", "ColorModeDlg", 0, 0},
      {"title-bar", "tap 240 15\n", "BrightnessDlg", 0, 0},
      {"usb", "tap 350 214\n", "UsbModeDlg", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(Dir(c.name), Seed(), "wait 200\n" + c.script + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.Windows("title", c.page), c.opened);
    int clicks = 0;
    for (const auto& e : run.Kind("sound"))
      if (e.Str("name") == "Qbutton.wav") {
        ++clicks;
        EXPECT_TRUE(e.Bool("ok")) << "the bare name is found under \\Windows";
      }
    EXPECT_EQ(clicks, c.clicks);
  }
}

TEST(SettingsProgram, AValueThatCannotBeReadKeepsItsPageClosed) {
  // ColorMode is deleted after the start chain has read it, so the read made when its item is
  // tapped finds nothing; the language item tapped next must still open its page.
  SettingsRun run = RunSettings(Dir("nocolormode"), Seed(),
                        std::string("wait 200\nreg delete ") + kKey + " ColorMode\ntap 60 136\nwait 300\n" +
                            "tap 60 205\nwait 300\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Windows("title", "ColorModeDlg"), 0);
  EXPECT_EQ(run.Windows("title", "LanguageDlg"), 1);
}

TEST(SettingsProgram, AsksTheShellForTheBrightnessAndPassesChangesToTheBrightnessPage) {
  const std::string open = "wait 200\ntap 120 66\nwait 300\nshot levels\n";
  SettingsRun plain = RunSettings(Dir("plain"), Seed(), open);
  ASSERT_EQ(plain.status, 0);
  // One brightness query in the whole plain run, addressed to the Tessel window.
  auto queries = plain.Messages("WM_TESSEL_BRIGHTNESS_QUERY");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].Str("to"), "Tessel");

  // The shell's answer is kept: the page opened afterwards shows it.
  SettingsRun answered = RunSettings(Dir("answered"), Seed(), "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_ACK 5 1\n" + open);
  ASSERT_EQ(answered.status, 0);
  // The page's level scale.
  const int l = 302, t = 44, r = 424, b = 225;
  EXPECT_NE(answered.Shot("levels").Region(l, t, r, b), plain.Shot("levels").Region(l, t, r, b));

  // A change goes on to the open page; levels outside 1-6 are ignored.
  SettingsRun changed = RunSettings(Dir("changed"), Seed(),
                            open + "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_CHANGED 5 1\nwait 300\nshot changed\n"
                                   "post Velmar_Cfg WM_TESSEL_BRIGHTNESS_CHANGED 9 1\nwait 300\nshot ignored\n");
  ASSERT_EQ(changed.status, 0);
  // A change to 5 on the open page draws the same scale as a page opened after an answer of 5; the
  // following 9 leaves that picture unchanged.
  EXPECT_EQ(changed.Shot("changed").Region(l, t, r, b), answered.Shot("levels").Region(l, t, r, b));
  EXPECT_EQ(changed.Shot("ignored").Region(l, t, r, b), changed.Shot("changed").Region(l, t, r, b));
}

TEST(SettingsProgram, TheShellsSwitchOutEndsTheOpenPage) {
  SettingsRun run = RunSettings(Dir("switchout"), Seed(),
                        "wait 200\nshot menu\ntap 350 160\nwait 300\n"
                        "post BatteryInfoDlg WM_TESSEL_SETTING_SWITCHOUT 0 0\nwait 300\nshot after\n");
  ASSERT_EQ(run.status, 0);
  // The switch-out is posted to the battery page itself; that page is destroyed once, and the
  // screen then matches the menu shot before it opened, both in size and pixel for pixel.
  EXPECT_EQ(run.Windows("title", "BatteryInfoDlg"), 1);
  EXPECT_EQ(run.Windows("destroy", "BatteryInfoDlg"), 1);
  EXPECT_EQ(run.Shot("after").pixels.size(), run.Shot("menu").pixels.size());
  EXPECT_EQ(run.Shot("after").Region(0, 0, 480, 272), run.Shot("menu").Region(0, 0, 480, 272));
}

TEST(SettingsProgram, DayAndNightFollowTheShellOnlyInAutomaticMode) {
  // Night is posted as 1; the 7 that follows must not bring the day back.
  const std::string script =
      "wait 200\nshot before\npost Velmar_Cfg WM_TESSEL_SET_DAYNIGHTMODE 1 0\nwait 300\nshot after\n"
      "post Velmar_Cfg WM_TESSEL_SET_DAYNIGHTMODE 7 0\nwait 300\nshot odd\n";
  SettingsRun automatic = RunSettings(Dir("automatic"), Seed("ColorMode = dword:0\nCurrentColor = dword:0\n"), script);
  ASSERT_EQ(automatic.status, 0);
  EXPECT_GT(BackgroundBrightness(automatic.Shot("before")), 180);
  EXPECT_LT(BackgroundBrightness(automatic.Shot("after")), 60);
  EXPECT_LT(BackgroundBrightness(automatic.Shot("odd")), 60);
  // For a person to look at: the menu by day and by night.
  for (const char* shot : {"before", "after"})
    settingstest::fs::copy_file(automatic.dir + "/shots/" + shot + ".png",
                                plat::testing::OutputDir() + "/settings-menu-" + (shot[0] == 'b' ? "day" : "night") + ".png",
                                settingstest::fs::copy_options::overwrite_existing);
  // In automatic mode the library journal reads load, free, load: the day DLL is freed before the
  // night one comes in.
  auto libraries = automatic.Kind("library");
  ASSERT_EQ(libraries.size(), 3u);
  EXPECT_EQ(libraries[1].Str("op"), "free");
  EXPECT_EQ(libraries[2].Str("path"), "\\Windows\\LumevaNight.dll");

  // With ColorMode 1 the same posts change nothing: the screen stays bright and the first library
  // load is the only one.
  SettingsRun fixed = RunSettings(Dir("fixed"), Seed("ColorMode = dword:1\n"), script);
  ASSERT_EQ(fixed.status, 0);
  EXPECT_GT(BackgroundBrightness(fixed.Shot("after")), 180);
  EXPECT_EQ(fixed.Kind("library").size(), 1u);
}

TEST(SettingsProgram, AnOpenPageFollowsTheSwitchToNightAndItsBackEndsIt) {
  // Both the menu and the open colour-mode page are told of night, the menu first, before the
  // page's Back is tapped.
  SettingsRun run = RunSettings(Dir("page-night"), Seed("ColorMode = dword:0\n"),
                        "wait 200\ntap 60 136\nwait 300\nshot page-day\n"
                        "post Velmar_Cfg WM_TESSEL_SET_DAYNIGHTMODE 1 0\n"
                        "post ColorModeDlg WM_TESSEL_SET_DAYNIGHTMODE 1 0\nwait 300\nshot page-night\n"
                        "tap 50 255\nwait 300\nshot menu-night\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_GT(run.Shot("page-day").At(240, 200).Brightness(), 180);
  EXPECT_LT(run.Shot("page-night").At(240, 200).Brightness(), 60);
  // The Back button took the night pictures: its face is dark.
  EXPECT_LT(run.Shot("page-night").At(8, 246).Brightness(), 90);
  // Back ends the page once with a single Qback.wav, and the menu it returns to stays in night
  // colours.
  EXPECT_EQ(run.Windows("destroy", "ColorModeDlg"), 1);
  EXPECT_LT(BackgroundBrightness(run.Shot("menu-night")), 60);
  int backs = 0;
  for (const auto& e : run.Kind("sound"))
    if (e.Str("name") == "Qback.wav") ++backs;
  EXPECT_EQ(backs, 1);
}

// The shell tells the main menu and the open page about day and night, in any order and
// not always at once; the menu swaps the library. Whichever hears first, the page ends
// as the same page opened at night.
TEST(SettingsProgram, AnOpenPageEndsInTheNightPicturesWhicheverWindowHearsFirst) {
  // Each page is opened by day and then told of night; its final screen is compared with the same
  // page opened when CurrentColor was already 1.
  struct Page {
    const char* name;
    std::string region, open;
    std::vector<std::string> titles;  // the open pages, bottom first
    bool bothOrders;
  } pages[] = {
      {"time", "", "tap 350 110\nwait 300\n", {"TimeSettingsDlg"}, true},
      {"color-mode", "", "tap 60 136\nwait 300\n", {"ColorModeDlg"}, false},
      {"language", "", "tap 120 205\nwait 300\n", {"LanguageDlg"}, false},
      {"language-list", "Region = dword:1\n", "tap 120 205\nwait 300\n", {"LanguageDlg"}, false},
      {"zone-list", "", "tap 350 110\nwait 300\ntap 120 135\nwait 300\n", {"TimeSettingsDlg", "TimeZoneDlg"}, false},
  };
  const std::string night = "WM_TESSEL_SET_DAYNIGHTMODE 1 0\n";
  for (const Page& p : pages) {
    SCOPED_TRACE(p.name);
    std::string toPages;
    // Every open page is told, bottom first, e.g. TimeSettingsDlg then TimeZoneDlg for the zone
    // list.
    for (const auto& title : p.titles) toPages += "post " + title + " " + night;
    const std::string toMenu = "post Velmar_Cfg " + night;
    struct Order {
      const char* name;
      std::string posts;
    };
    // The page-first order always runs; menu-first is added only for the time page, the one case
    // with bothOrders set.
    std::vector<Order> orders = {{"page-first", toPages + "wait 200\n" + toMenu}};
    if (p.bothOrders) orders.push_back({"menu-first", toMenu + "wait 200\n" + toPages});
    // Reference run: the same page, opened with CurrentColor 1 so it starts at night.
    SettingsRun atNight = RunSettings(Dir(std::string("night-opened-") + p.name),
                                      Seed(p.region + "ColorMode = dword:0\nCurrentColor = dword:1\n"),
                                      "wait 200\n" + p.open + "wait 500\nshot page\n");
    ASSERT_EQ(atNight.status, 0);
    for (const Order& o : orders) {
      SCOPED_TRACE(o.name);
      SettingsRun run = RunSettings(Dir(std::string("night-") + o.name + "-" + p.name),
                                    Seed(p.region + "ColorMode = dword:0\nCurrentColor = dword:0\n"),
                                    "wait 200\n" + p.open + o.posts + "wait 300\nshot page\n");
      ASSERT_EQ(run.status, 0);
      // The page on top, the last title in the list, must have been opened exactly once.
      EXPECT_EQ(run.Windows("title", p.titles.back()), 1);
      EXPECT_EQ(run.Shot("page").Region(0, 0, 480, 272), atNight.Shot("page").Region(0, 0, 480, 272));
      // Kept once: the time page in the page-first order.
      if (std::string(p.name) == "time" && o.name[0] == 'p')
        settingstest::Keep(run, "page", "settings-time-night-told-first");
    }
  }
}

}  // namespace

namespace {

// Every stroke starts after the battery page is opened at 350,160; Back at 50,255 ends it only on
// a plain tap, a press dragged off still plays the back sound, and a stroke begun on the page
// plays nothing.
TEST(SettingsProgram, BackEndsAPageOnlyWhenPressedAndReleasedOnIt) {
  struct Case {
    const char* name;
    std::string strokes;
    int ended;
    int backSounds;
  } cases[] = {
      {"tap", "tap 50 255\n", 1, 1},
      {"dragged-off", "down 50 255\nmove 240 150\nup 240 150\n", 0, 1},
      // A stroke from the page that comes up over the button does not end the page.
      {"from-the-page", "down 240 150\nmove 50 255\nup 50 255\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(Dir(std::string("back-") + c.name), Seed(),
                                  "wait 200\ntap 350 160\nwait 300\n" + c.strokes + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.Windows("title", "BatteryInfoDlg"), 1);
    EXPECT_EQ(run.Windows("destroy", "BatteryInfoDlg"), c.ended);
    int backs = 0;
    for (const auto& e : run.Kind("sound"))
      if (e.Str("name") == "Qback.wav") ++backs;
    EXPECT_EQ(backs, c.backSounds);
  }
}

}  // namespace

namespace {

// The runner's usb command journals one usb entry carrying the client name; the same command
// without a name makes the run's status nonzero.
TEST(SettingsProgram, TheScriptSetsTheUsbClient) {
  SettingsRun run = RunSettings(Dir("usb-client"), Seed(), "wait 200\nusb client MTP_Class\nwait 100\n");
  ASSERT_EQ(run.status, 0);
  auto usb = run.Kind("usb");
  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(usb[0].Str("client"), "MTP_Class");
  SettingsRun bad = RunSettings(Dir("usb-bad"), Seed(), "usb client\n");
  EXPECT_NE(bad.status, 0);
}

}  // namespace
