// The time page and the time-zone pages as a person uses them.
#include <gtest/gtest.h>

#include "page_checks.h"

namespace {

using namespace settingstest;

using Strings = std::vector<std::string>;

const char kClockKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Clock";

// Fields of the time page's buttons on a screenshot.
struct Field {
  int l, t, r, b;
};
const Field kZoneField = {8, 40, 234, 230};
const Field kFormatField = {242, 40, 466, 132};
const Field kDaylightField = {242, 141, 466, 234};

std::vector<int> FieldOf(const SettingsRun& run, const std::string& shot, Field f) {
  return run.Shot(shot).Region(f.l, f.t, f.r, f.b);
}

// The time page as it opens with these stored values, to compare a changed page with.
SettingsRun Reference(const std::string& name, const std::string& values) {
  return RunSettings(PageDir("ref-" + name), Seed(values), std::string(kOpenTime) + "shot time\n");
}

TEST(TimePage, ShowsTheStoredSettingsByDayAndNight) {
  for (const char* colors : {"day", "night"}) {
    SCOPED_TRACE(colors);
    const std::string mode = colors[0] == 'd' ? "1" : "2";
    SettingsRun run = RunSettings(PageDir(std::string("time-") + colors),
                                  Seed("ColorMode = dword:" + mode + "\nZone = dword:4\nDaylight = dword:1\n"),
                                  std::string(kOpenTime) + "shot time\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.Windows("title", "TimeSettingsDlg"), 1);
    Keep(run, "time", std::string("settings-time-") + colors);
    EXPECT_TRUE(Writes(run).empty());
    // The texts are drawn: the fields are not plain button faces.
    auto zone = FieldOf(run, "time", kZoneField);
    EXPECT_NE(std::count(zone.begin(), zone.end(), zone.front()), static_cast<long>(zone.size()));
  }
}

TEST(TimePage, FormatSwitchesOnlyWhenPressedAndReleasedOnTheButton) {
  struct Case {
    const char* name;
    std::string strokes;
    Strings writes;
    Strings posts;
  } cases[] = {
      {"tap", "down 350 85\nwait 100\nshot held\nup 350 85\n", {"Timefmt=1"}, {"1,4"}},
      {"slid-out", "down 350 85\nmove 350 180\nup 350 180\n", {}, {}},
      // Below y 232 a press ends even inside its button.
      {"slid-below-232", "down 350 200\nmove 350 235\nup 350 235\n", {}, {}},
      {"daylight-held-inside", "down 350 200\nmove 352 210\nup 352 210\n", {"Daylight=1"}, {"1,5"}},
  };
  SettingsRun twentyFour = Reference("24h", "Timefmt = dword:1\n");
  SettingsRun twelve = Reference("12h", "Timefmt = dword:0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(std::string("format-") + c.name), Seed("Zone = dword:4\n"),
                                  std::string(kOpenTime) + c.strokes + "wait 300\nshot after\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Writes(run), c.writes);
    EXPECT_EQ(Flushes(run), static_cast<int>(c.writes.size()));
    EXPECT_EQ(Posts(run, "WM_SYSTEM_SETTING_CHANGED"), c.posts);
    for (const auto& e : run.Messages("WM_SYSTEM_SETTING_CHANGED")) EXPECT_EQ(e.Str("to"), "Tessel");
    const bool switched = !c.writes.empty() && c.writes[0] == "Timefmt=1";
    EXPECT_EQ(FieldOf(run, "after", kFormatField), FieldOf(switched ? twentyFour : twelve, "time", kFormatField));
  }
}

// A stored format other than 0 and 1 shows "12:00": a tap turns it to 24 hours (it
// used to write 0 and go on showing "12:00").
TEST(TimePage, AnUnknownStoredFormatShowsTwelveAndATapTurnsItToTwentyFour) {
  SettingsRun run = RunSettings(PageDir("format-5"), Seed("Zone = dword:4\nTimefmt = dword:5\n"),
                                std::string(kOpenTime) + "shot before\ntap 350 85\nwait 300\nshot after\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Writes(run), Strings{"Timefmt=1"});
  EXPECT_EQ(Posts(run, "WM_SYSTEM_SETTING_CHANGED"), Strings{"1,4"});
  SettingsRun twelve = Reference("12h-zone4", "Zone = dword:4\nTimefmt = dword:0\n");
  SettingsRun twentyFour = Reference("24h-zone4", "Zone = dword:4\nTimefmt = dword:1\n");
  EXPECT_EQ(FieldOf(run, "before", kFormatField), FieldOf(twelve, "time", kFormatField));
  EXPECT_EQ(FieldOf(run, "after", kFormatField), FieldOf(twentyFour, "time", kFormatField));
}

TEST(TimePage, DaylightWritesTheSettingAndTheClocksAutomaticSwitch) {
  SettingsRun run = RunSettings(PageDir("daylight"), Seed("Zone = dword:4\nDaylight = dword:1\n"),
                                std::string(kOpenTime) + "tap 350 190\nwait 300\nshot after\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Writes(run), Strings{"Daylight=0"});
  EXPECT_EQ(Flushes(run), 1);
  EXPECT_EQ(Writes(run, kClockKey), Strings{"AutoDST=0"});
  EXPECT_EQ(Flushes(run, kClockKey), 0);
  EXPECT_EQ(Posts(run, "WM_SYSTEM_SETTING_CHANGED"), Strings{"0,5"});
  SettingsRun off = Reference("daylight-off", "Zone = dword:4\nDaylight = dword:0\n");
  EXPECT_EQ(FieldOf(run, "after", kDaylightField), FieldOf(off, "time", kDaylightField));
}

// In July the daylight button moves the clock by daylight saving's hour and keeps
// universal time. Pacific, installed through the zone page at 12:00 universal time,
// shows 05:00; "Savings OFF" 04:00; "Savings ON" 05:00 again.
TEST(TimePage, DaylightSavingOffAndOnInSummerMoveTheClockAnHourKeepingUniversalTime) {
  SettingsRun run = RunSettings(PageDir("daylight-july"), Seed("Zone = dword:1\nDaylight = dword:1\n"),
                                std::string(kOpenTime) + kTapZoneButton +
                                    "tap 170 162\nwait 300\ntap 50 255\nwait 300\nshot on\n"
                                    "tap 350 190\nwait 300\nshot off\ntap 350 190\nwait 300\nshot on-again\n",
                                "--local-time \"2026-07-15 12:00:00\"");
  ASSERT_EQ(run.status, 0);
  Keep(run, "off", "settings-time-savings-off-july");
  EXPECT_EQ(Writes(run), (Strings{"Zone=2", "Daylight=0", "Daylight=1"}));
  EXPECT_EQ(Writes(run, kClockKey), (Strings{"AutoDST=0", "AutoDST=1"}));
  EXPECT_EQ(Posts(run, "WM_SYSTEM_SETTING_CHANGED"), (Strings{"0,5", "1,5"}));
  // The clock, to the minute, from the zone's installation on: the time set there, then
  // each switch.
  Strings clock;
  for (const auto& e : run.Kind("clock"))
    if (!clock.empty() || e.Str("op") == "set")
      clock.push_back(e.Str("op") + " " + e.Str("local").substr(11, 5) + " UTC " + e.Str("utc").substr(11, 5));
  EXPECT_EQ(clock, (Strings{"set 05:00 UTC 12:00", "zone 04:00 UTC 12:00", "zone 05:00 UTC 12:00"}));
  SettingsRun off = Reference("savings-off", "Zone = dword:2\nDaylight = dword:0\n");
  EXPECT_EQ(FieldOf(run, "off", kDaylightField), FieldOf(off, "time", kDaylightField));
  EXPECT_EQ(FieldOf(run, "on-again", kDaylightField), FieldOf(run, "on", kDaylightField));
  EXPECT_NE(FieldOf(run, "off", kDaylightField), FieldOf(run, "on", kDaylightField));
}

// The buttons' press zones share their edges: a press there acts for one button only.
TEST(TimePage, APressOnASharedEdgeSwitchesOneButton) {
  struct Case {
    const char* name;
    const char* tap;
    Strings writes;
    int zonePages;
  } cases[] = {
      {"format-daylight", "down 350 136\nmove 350 150\nup 350 150\n", {"Daylight=1"}, 0},
      {"zone-format", "tap 238 85\n", {"Timefmt=1"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(std::string("edge-") + c.name), Seed(),
                                  std::string(kOpenTime) + "shot before\n" + c.tap + "wait 300\nshot after\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Writes(run), c.writes);
    EXPECT_EQ(Clicks(run), 2);  // the menu item and one button
    EXPECT_EQ(run.Windows("title", "TimeZoneDlg"), c.zonePages);
    const Field untouched = c.writes[0][0] == 'D' ? kFormatField : kDaylightField;
    EXPECT_EQ(FieldOf(run, "after", untouched), FieldOf(run, "before", untouched));
  }
}

// The local time a clock entry of the journal gives, in minutes of the day.
int LocalMinutes(const plat::JournalEntry& e) {
  const std::string local = e.Str("local");  // "YYYY-MM-DD HH:MM:SS"
  return std::stoi(local.substr(11, 2)) * 60 + std::stoi(local.substr(14, 2));
}

TEST(TimeZonePages, ATapStoresInstallsAndAnnouncesTheZone) {
  // Pacific is installed first, then Mountain: the clock keeps universal time.
  SettingsRun run = RunSettings(PageDir("zone-change"), Seed("Zone = dword:1\n"),
                                std::string(kOpenTime) + kTapZoneButton +
                                    "tap 170 162\nwait 300\ntap 170 214\nwait 300\nshot list\n"
                                    "tap 50 255\nwait 300\nshot time\n");
  ASSERT_EQ(run.status, 0);
  Keep(run, "list", "settings-zone-list-day");
  EXPECT_EQ(Writes(run), (Strings{"Zone=2", "Zone=3"}));
  EXPECT_EQ(Flushes(run), 2);
  std::vector<std::string> order;  // installations and announcements as they happened
  for (const auto& e : run.journal) {
    if (e.kind == "clock" && e.Str("op") == "zone") {
      order.push_back("zone " + std::to_string(e.Int("bias")));
    } else if (e.kind == "msg" && e.Str("msg") == "WM_TESSEL_SET_TIMEZONE") {
      EXPECT_EQ(e.Str("to"), "*");
      order.push_back("announce " + std::to_string(e.Int("wparam")) + "," + std::to_string(e.Int("lparam")));
    }
  }
  EXPECT_EQ(order, (Strings{"zone 480", "announce 2,0", "zone 420", "announce 3,0"}));
  // Universal time 12:00 stays: Pacific shows 04:00, Mountain 05:00.
  auto settings = run.Where("clock", "op", "set");
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(LocalMinutes(settings[0]), 4 * 60);
  EXPECT_EQ(LocalMinutes(settings[1]) - LocalMinutes(settings[0]), 60);
  // Back: the time page shows the chosen zone.
  SettingsRun mountain = Reference("mountain", "Zone = dword:3\n");
  EXPECT_EQ(FieldOf(run, "time", kZoneField), FieldOf(mountain, "time", kZoneField));
  EXPECT_EQ(run.Windows("destroy", "TimeZoneDlg"), 1);
}

// Back is queued behind the tap, so the page ends before the paint the tap brings
// about: the zone is still installed and announced, once.
TEST(TimeZonePages, AZoneTappedJustBeforeThePageEndsIsStillInstalled) {
  struct Case {
    const char* name;
    const char* end;
  } cases[] = {
      {"back", "down 170 214\nup 170 214\ntap 50 255\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(std::string("zone-end-") + c.name), Seed(),
                                  std::string(kOpenTime) + kTapZoneButton + c.end + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(Writes(run), Strings{"Zone=3"});
    EXPECT_EQ(run.Where("clock", "op", "zone").size(), 1u);
    EXPECT_EQ(Posts(run, "WM_TESSEL_SET_TIMEZONE"), Strings{"3,0"});
  }
}

TEST(TimeZonePages, TheSelectedZoneOrAnotherPageRowDoesNothing) {
  SettingsRun run = RunSettings(PageDir("zone-same"), Seed("Zone = dword:2\n"),
                                std::string(kOpenTime) + kTapZoneButton +
                                    "tap 170 162\nwait 300\ntap 170 136\nwait 300\ntap 154 104\nwait 300\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(Writes(run).empty());
  EXPECT_TRUE(run.Where("clock", "op", "zone").empty());
  EXPECT_TRUE(Posts(run, "WM_TESSEL_SET_TIMEZONE").empty());
}

// A stored zone of the other region opens the page at the region's first zone; the
// registry keeps what it holds.
TEST(TimeZonePages, AZoneOfTheOtherRegionShowsTheRegionsFirstZone) {
  struct Case {
    const char* name;
    std::string stored, expected;
  } cases[] = {
      {"region0-zone8", "Zone = dword:8\n", "Zone = dword:0\n"},
      {"region1-zone2", "Region = dword:1\nZone = dword:2\n", "Region = dword:1\nZone = dword:7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(c.name), Seed(c.stored), std::string(kOpenTime) + "shot time\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Writes(run).empty());
    SettingsRun expected = Reference(c.name, c.expected);
    EXPECT_EQ(FieldOf(run, "time", kZoneField), FieldOf(expected, "time", kZoneField));
  }
}

TEST(TimeZonePages, RegionOneOffersThreeRows) {
  SettingsRun run =
      RunSettings(PageDir("region1-zones"), Seed("Region = dword:1\nZone = dword:8\nColorMode = dword:2\n"),
                  std::string(kOpenTime) + "shot time\n" + kTapZoneButton +
                      "tap 120 205\nwait 300\nshot zones\ntap 50 255\nwait 300\nshot back\n");
  ASSERT_EQ(run.status, 0);
  Keep(run, "zones", "settings-zone-region1-night");
  Keep(run, "time", "settings-time-region1-night");
  EXPECT_EQ(Writes(run), Strings{"Zone=9"});
  EXPECT_EQ(Posts(run, "WM_TESSEL_SET_TIMEZONE"), Strings{"9,0"});
  SettingsRun gmt2 =
      RunSettings(PageDir("ref-region1-zone9"), Seed("Region = dword:1\nZone = dword:9\nColorMode = dword:2\n"),
                  std::string(kOpenTime) + "shot time\n");
  EXPECT_EQ(FieldOf(run, "back", kZoneField), FieldOf(gmt2, "time", kZoneField));
}

// Shots of the zone field every 1.5 s after the page opens (the timer starts with it).
std::vector<std::vector<int>> FieldTicks(const SettingsRun& run, Field field, int ticks) {
  std::vector<std::vector<int>> shots;
  for (int i = 0; i < ticks; ++i) shots.push_back(FieldOf(run, "tick" + std::to_string(i), field));
  return shots;
}

std::string TickScript(int ticks) {
  std::string script = "wait 100\nshot tick0\n";
  for (int i = 1; i < ticks; ++i) script += "wait 1500\nshot tick" + std::to_string(i) + "\n";
  return script;
}

TEST(TimePage, ALongZoneNameShowsItsFirstLineForThreeTicksThenOneTickPerLine) {
  SettingsRun run = RunSettings(PageDir("long-name"), Seed("Language = dword:2\nZone = dword:3\n"),
                                "wait 200\ntap 350 110\nwait 40\n" + TickScript(6));
  ASSERT_EQ(run.status, 0);
  Keep(run, "tick3", "settings-time-spanish-line2");
  auto ticks = FieldTicks(run, kZoneField, 6);
  EXPECT_EQ(ticks[1], ticks[0]);
  EXPECT_EQ(ticks[2], ticks[0]);
  EXPECT_NE(ticks[3], ticks[0]);  // the second line after three ticks
  EXPECT_NE(ticks[4], ticks[3]);
  // The Spanish daylight text is wrapped and cycles the same way.
  auto daylight = FieldTicks(run, kDaylightField, 4);
  EXPECT_EQ(daylight[2], daylight[0]);
  EXPECT_NE(daylight[3], daylight[0]);
}

// French draws no daylight label and sets its value higher: the button face stays plain
// above the value and where the other languages put it.
TEST(TimePage, FrenchDrawsNoDaylightLabelAndSetsItsValueHigher) {
  auto plainRows = [](const SettingsRun& run, int top, int bottom) {
    int plain = 0;
    for (int y = top; y < bottom; ++y) {
      auto row = run.Shot("time").Region(250, y, 458, y + 1);
      plain += std::count(row.begin(), row.end(), row.front()) == static_cast<long>(row.size());
    }
    return plain;
  };
  SettingsRun french = Reference("french", "Language = dword:1\n");
  SettingsRun english = Reference("english", "Language = dword:0\n");
  ASSERT_EQ(french.status, 0);
  ASSERT_EQ(english.status, 0);
  EXPECT_EQ(plainRows(french, 145, 170), 25);
  EXPECT_LT(plainRows(english, 145, 170), 25);
  EXPECT_LT(plainRows(french, 178, 194), 16);
  EXPECT_EQ(plainRows(french, 200, 214), 14);
  EXPECT_LT(plainRows(english, 200, 214), 14);
}

TEST(TimePage, AShortNameNeverCyclesAndAHeldButtonHoldsItsLine) {
  SettingsRun shortName =
      RunSettings(PageDir("short-name"), Seed("Zone = dword:4\n"), "wait 200\ntap 350 110\nwait 40\n" + TickScript(6));
  ASSERT_EQ(shortName.status, 0);
  auto ticks = FieldTicks(shortName, kZoneField, 6);
  for (const auto& t : ticks) EXPECT_EQ(t, ticks[0]);

  // Held from before the first change of line until well after it: the line stays.
  SettingsRun held = RunSettings(PageDir("held-name"), Seed("Language = dword:2\nZone = dword:3\n"),
                                 "wait 200\ntap 350 110\nwait 140\ndown 120 135\nwait 100\nshot tick0\n"
                                 "wait 6000\nshot tick1\nmove 120 260\nup 120 260\nwait 300\n");
  ASSERT_EQ(held.status, 0);
  auto heldTicks = FieldTicks(held, kZoneField, 2);
  EXPECT_EQ(heldTicks[1], heldTicks[0]);
  EXPECT_TRUE(Writes(held).empty());
  EXPECT_EQ(held.Windows("title", "TimeZoneDlg"), 0);
}

// In the zone list the selected long name cycles too, but only while its row is on the
// page shown.
TEST(TimeZonePages, TheSelectedLongNameCyclesOnlyWhileItsRowIsShown) {
  const Field row3 = {64, 188, 280, 240};
  const std::string open = "wait 200\ntap 350 110\nwait 300\ntap 120 135\nwait 40\n";
  SettingsRun shown =
      RunSettings(PageDir("list-long-name"), Seed("Language = dword:2\nZone = dword:3\n"), open + TickScript(5));
  ASSERT_EQ(shown.status, 0);
  auto ticks = FieldTicks(shown, row3, 5);
  EXPECT_EQ(ticks[1], ticks[0]);
  EXPECT_EQ(ticks[2], ticks[0]);
  EXPECT_NE(ticks[3], ticks[0]);

  // Paged away for three ticks and back: still the first line.
  SettingsRun paged = RunSettings(PageDir("list-paged-away"), Seed("Language = dword:2\nZone = dword:3\n"),
                                  open +
                                      "wait 100\nshot tick0\ntap 32 190\nwait 4600\ntap 32 80\nwait 200\n"
                                      "shot tick1\n");
  ASSERT_EQ(paged.status, 0);
  auto back = FieldTicks(paged, row3, 2);
  EXPECT_EQ(back[1], back[0]);
  EXPECT_EQ(FieldTicks(paged, row3, 1)[0], ticks[0]);
}

TEST(TimeZonePages, TheShellsSwitchOutEndsEachPageAndHandsTheZoneBack) {
  SettingsRun run = RunSettings(PageDir("zone-switch-out"), Seed(),
                                std::string(kOpenTime) + kTapZoneButton +
                                    "tap 170 214\nwait 300\npost TimeZoneDlg WM_TESSEL_SETTING_SWITCHOUT 0 0\n"
                                    "wait 300\nshot time\npost TimeSettingsDlg WM_TESSEL_SETTING_SWITCHOUT 0 0\n"
                                    "wait 300\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Windows("destroy", "TimeZoneDlg"), 1);
  EXPECT_EQ(run.Windows("destroy", "TimeSettingsDlg"), 1);
  EXPECT_EQ(Posts(run, "WM_TESSEL_SET_TIMEZONE"), Strings{"3,0"});
  SettingsRun mountain = Reference("switch-out-mountain", "Zone = dword:3\n");
  EXPECT_EQ(FieldOf(run, "time", kZoneField), FieldOf(mountain, "time", kZoneField));
}

TEST(TimeZonePages, TheListFollowsTheSwitchToNightInAutomaticMode) {
  SettingsRun run = RunSettings(PageDir("zone-night"), Seed("ColorMode = dword:0\n"),
                                std::string(kOpenTime) + kTapZoneButton +
                                    "shot day\npost Velmar_Cfg WM_TESSEL_SET_DAYNIGHTMODE 1 0\n"
                                    "post TimeZoneDlg WM_TESSEL_SET_DAYNIGHTMODE 1 0\nwait 300\nshot night\n");
  ASSERT_EQ(run.status, 0);
  Keep(run, "night", "settings-zone-list-night");
  for (auto [x, y] : {std::pair{282, 238}, std::pair{150, 220}, std::pair{240, 10}}) {
    EXPECT_GT(run.Shot("day").At(x, y).Brightness(), 150) << x << "," << y;
    EXPECT_LT(run.Shot("night").At(x, y).Brightness(), 90) << x << "," << y;
  }
}

}  // namespace
