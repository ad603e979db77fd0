// bootwizard as a person goes through it on first start: the runner plays taps on
// virtual time; the tests read the journal and compare parts of the screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_checks.h"
#include "screen_checks.h"
#include "settings_run.h"
#include "testing/device_test.h"

namespace {

using settingstest::Picture;
using settingstest::SettingsRun;
namespace fs = std::filesystem;

// The runner's device starts with no zone; every run installs one zone 10 hours behind
// universal time before the clock page, so the device starts 10 hours after the time
// the clock page is meant to show.
std::string StartFor(int hour, int minute) {
  const int total = hour + 10;
  char buf[40];
  std::snprintf(buf, sizeof buf, "\"2026-01-%02d %02d:%02d:00\"", 1 + total / 24, total % 24, minute);
  return buf;
}

std::string WizardSeed(const std::string& extra = "") {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL]\n"
         "Language = dword:5\nDistance = dword:7\nZone = dword:9\nTimefmt = dword:0\n" +
         extra;
}

// A scratch folder with a device whose \\Windows holds the picture libraries and sounds.
std::string WizardDevice(const std::string& name) {
  const std::string dir = plat::testing::ScratchDir("/" + name);
  fs::create_directories(dir + "/device");
  fs::copy(SETTINGS_WINDOWS_DIR, dir + "/device/Windows",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return dir;
}

SettingsRun RunWizard(const std::string& name, const std::string& seed, const std::string& script,
                      const std::string& start = StartFor(13, 7), const char* program = BOOTWIZARD) {
  return {plat::testing::RunProgram(program, WizardDevice(name), seed, script, "--local-time " + start)};
}

// Taps on the pages (screen points).
const std::string kNext = "tap 430 255\nwait 200\n";
const std::string kBack = "tap 50 255\nwait 200\n";
const std::string kToClock = "wait 200\n" + kNext + kNext + kNext;  // language, distance, zone
const std::string kHourUp = "tap 188 190\nwait 200\n";              // right half: adds
const std::string kHourDown = "tap 118 190\nwait 200\n";
const std::string kMinuteDown = "tap 268 190\nwait 200\n";

std::vector<int> WrittenValues(const SettingsRun& run, const std::string& value) {
  std::vector<int> out;
  for (const auto& e : run.Kind("reg.write"))
    if (e.Str("value") == value) out.push_back(static_cast<int>(e.Int("data")));
  return out;
}

// The times the pages set (local, or "utc"); installing a zone sets the clock too,
// right after the zone.
std::vector<std::string> ClockSets(const SettingsRun& run, const char* field = "local") {
  std::vector<std::string> out;
  bool afterZone = false;
  for (const auto& e : run.Kind("clock")) {
    if (e.Str("op") == "set" && !afterZone) out.push_back(e.Str(field).substr(11, 5));
    afterZone = e.Str("op") == "zone";
  }
  return out;
}

std::vector<std::string> ZonesInstalled(const SettingsRun& run) {
  std::vector<std::string> out;
  for (const auto& e : run.Where("clock", "op", "zone")) out.push_back(e.Str("name"));
  return out;
}

Picture Bmp(int id) {
  return plat::testing::ReadBmp(std::string(SETTINGS_SKIN_DAY_DIR) + "/" + std::to_string(id) + ".bmp");
}

// The picture beside the rows of a three-row page.
std::vector<int> PictureArea(const Picture& shot) { return shot.Region(270, 40, 460, 232); }
// The strip of a list page's background between its rows and its picture.
std::vector<int> BetweenListAndPicture(const Picture& shot) { return shot.Region(280, 32, 284, 240); }

// The screen keeps fewer bits a colour than the library's pictures: equal within that.
::testing::AssertionResult Near(const std::vector<int>& shown, const std::vector<int>& picture) {
  if (shown.size() != picture.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < shown.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs((shown[i] >> shift & 0xFF) - (picture[i] >> shift & 0xFF)) > 8)
        return ::testing::AssertionFailure() << "pixel " << i << " differs";
  return ::testing::AssertionSuccess();
}

TEST(Bootwizard, WithoutTheSettingsKeyEndsAtOnceShowingNothing) {
  SettingsRun run = RunWizard("wizard-nokey", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OTHER]\nA = dword:1\n", "wait 500\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.Kind("library").empty());
  for (const auto& e : run.Kind("window")) EXPECT_NE(e.Str("class"), "#32770");
}

TEST(Bootwizard, TheWholeChainStoresEachChoiceAndSetsTheClockTwice) {
  const std::string script = "wait 200\nshot language\ntap 100 130\nwait 200\nshot french\n" + kNext +
                             "shot distance\ntap 100 200\nwait 200\nshot unit\n" + kNext + "shot zone\n" + kNext +
                             "shot clock\n" + kNext;
  SettingsRun run = RunWizard("wizard-chain", WizardSeed(), script);
  ASSERT_EQ(run.status, 0);
  // English is shown for the foreign 5 and nothing is written until the tap; the
  // zone list installs zone 0 for the stored 9 and leaves the 9.
  EXPECT_EQ(WrittenValues(run, "Language"), std::vector<int>{1});
  EXPECT_EQ(WrittenValues(run, "Distance"), std::vector<int>{2});
  EXPECT_TRUE(WrittenValues(run, "Zone").empty());
  EXPECT_EQ(ZonesInstalled(run), std::vector<std::string>{"Hawaiian Standard Time"});
  EXPECT_EQ(ClockSets(run), (std::vector<std::string>{"13:07", "13:07"}));
  for (const char* page : {"WizardLanguage", "WizardDistance", "WizardTimeZoneList", "WizardClock"})
    EXPECT_EQ(run.Windows("destroy", page), 1) << page;

  // French redraws the title and Next's caption.
  Picture english = run.Shot("language"), french = run.Shot("french");
  EXPECT_NE(english.Region(0, 0, 480, 32), french.Region(0, 0, 480, 32));
  EXPECT_NE(english.Region(382, 242, 478, 268), french.Region(382, 242, 478, 268));
  // Distance 7 selects no unit and shows no picture; the tap shows the third unit's and
  // leaves the other rows as they were.
  EXPECT_TRUE(Near(PictureArea(run.Shot("distance")), Bmp(190).Region(270, 40, 460, 232)));
  EXPECT_TRUE(Near(PictureArea(run.Shot("unit")), Bmp(269).Region(0, 0, 190, 192)));
  EXPECT_EQ(run.Shot("distance").Region(0, 32, 254, 170), run.Shot("unit").Region(0, 32, 254, 170));
  EXPECT_NE(run.Shot("distance").Region(0, 170, 254, 240), run.Shot("unit").Region(0, 170, 254, 240));
  EXPECT_TRUE(Near(run.Shot("zone").Region(284, 42, 474, 234), Bmp(250).Region(0, 0, 190, 192)));
}

// The areas of the clock page's digits, as far as they reach, and of AM/PM.
struct ClockFace {
  std::vector<int> hour, minute, amPm, buttons;
};

ClockFace ClockAt(const std::string& name, int format, int hour, int minute, const std::string& steps = "") {
  SettingsRun run = RunWizard(name, WizardSeed("Timefmt = dword:" + std::to_string(format) + "\n"),
                              kToClock + steps + "shot clock\n" + kNext, StartFor(hour, minute));
  EXPECT_EQ(run.status, 0);
  Picture shot = run.Shot("clock");
  return {shot.Region(160, 114, 237, 167), shot.Region(237, 114, 298, 188), shot.Region(298, 138, 338, 188),
          shot.Region(88, 58, 388, 104)};
}

TEST(Bootwizard, TheClockShowsTwelveAndTwentyFourHourFaces) {
  ClockFace midnight = ClockAt("clock-0005", 0, 0, 5), noon = ClockAt("clock-1230", 0, 12, 30),
            one = ClockAt("clock-0100", 0, 1, 5), afternoon = ClockAt("clock-1307", 0, 13, 7),
            oneIn24 = ClockAt("clock24-0107", 1, 1, 7);
  EXPECT_EQ(midnight.hour, noon.hour) << "0 shows 12";
  EXPECT_EQ(midnight.minute, one.minute);
  EXPECT_EQ(midnight.amPm, one.amPm);
  EXPECT_EQ(noon.amPm, afternoon.amPm);
  EXPECT_NE(midnight.amPm, noon.amPm);
  EXPECT_EQ(afternoon.hour, oneIn24.hour) << "13 shows 1 after two blanks";
  EXPECT_EQ(afternoon.minute, oneIn24.minute);
}

// Pacific around its change-overs: the page shows the local time that holds at the
// universal time the device runs at, and Next sets the hour shown as local time. 01:30
// on the autumn day comes twice and is set as its first (daylight) occurrence; 02:30 on
// the spring day does not exist and is read as standard time, which the clock shows as
// 03:30.
TEST(Bootwizard, TheClockShowsAndSetsPacificTimeAroundItsChangeOvers) {
  struct Case {
    const char* name;
    const char* start;  // universal time
    std::string steps;
    int shownHour, shownMinute;
    const char *setLocal, *setUtc;
  } cases[] = {
      {"spring-standard", "\"2026-03-08 09:30:00\"", "", 1, 30, "01:30", "09:30"},
      {"spring-skipped-hour", "\"2026-03-08 09:30:00\"", kHourUp, 2, 30, "03:30", "10:30"},
      {"autumn-daylight", "\"2026-11-01 08:30:00\"", "", 1, 30, "01:30", "08:30"},
      {"autumn-repeated-hour", "\"2026-11-01 09:30:00\"", "", 1, 30, "01:30", "08:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunWizard(std::string("pacific-") + c.name, WizardSeed("Zone = dword:2\n"),
                                kToClock + c.steps + "shot clock\n" + kNext, c.start);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ZonesInstalled(run), std::vector<std::string>{"Pacific Standard Time"});
    ClockFace expected = ClockAt(std::string("pacific-expected-") + c.name, 0, c.shownHour, c.shownMinute);
    Picture shot = run.Shot("clock");
    EXPECT_EQ(shot.Region(160, 114, 237, 167), expected.hour);
    EXPECT_EQ(shot.Region(237, 114, 298, 188), expected.minute);
    EXPECT_EQ(shot.Region(298, 138, 338, 188), expected.amPm);
    EXPECT_EQ(ClockSets(run), (std::vector<std::string>{c.setLocal, c.setLocal}));
    EXPECT_EQ(ClockSets(run, "utc"), (std::vector<std::string>{c.setUtc, c.setUtc}));
  }
}

TEST(Bootwizard, SpinStepsWrapAndAreTheTimeNextSets) {
  struct Case {
    const char* name;
    int format, hour, minute;
    std::string steps;
    int shownHour, shownMinute;  // a run started there shows the same face
    const char* set;
  } cases[] = {
      {"hour-up-24", 1, 23, 0, kHourUp, 0, 0, "00:00"},
      {"hour-up-12", 0, 23, 5, kHourUp, 0, 5, "00:05"},
      {"hour-down", 1, 0, 30, kHourDown, 23, 30, "23:30"},
      {"minute-down", 1, 10, 0, kMinuteDown, 10, 59, "10:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run =
        RunWizard(std::string("spin-") + c.name, WizardSeed("Timefmt = dword:" + std::to_string(c.format) + "\n"),
                  kToClock + c.steps + "shot clock\n" + kNext, StartFor(c.hour, c.minute));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ClockSets(run), (std::vector<std::string>{c.set, c.set}));
    ClockFace expected = ClockAt(std::string("spin-expected-") + c.name, c.format, c.shownHour, c.shownMinute);
    Picture shot = run.Shot("clock");
    EXPECT_EQ(shot.Region(160, 114, 237, 167), expected.hour);
    EXPECT_EQ(shot.Region(237, 114, 298, 188), expected.minute);
    EXPECT_EQ(shot.Region(298, 138, 338, 188), expected.amPm);
  }
}

TEST(Bootwizard, FormatButtonsRedrawTheHourAndWriteTheFormat) {
  struct Case {
    const char* name;
    int format;
    std::string tap;
    int shownFormat;
    std::vector<int> writes;
  } cases[] = {
      {"to-twelve", 1, "tap 150 80\n", 0, {0}},
      {"to-twentyfour", 0, "tap 300 80\n", 1, {1}},
      {"selected-button", 0, "tap 150 80\n", 0, {}},
      // Shown as 12 hours, chosen (it used to show neither, and neither button worked).
      {"unknown-format", 5, "tap 150 80\ntap 300 80\n", 1, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run =
        RunWizard(std::string("format-") + c.name, WizardSeed("Timefmt = dword:" + std::to_string(c.format) + "\n"),
                  kToClock + c.tap + "wait 200\nshot clock\n" + kNext);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(WrittenValues(run, "Timefmt"), c.writes);
    ClockFace expected = ClockAt(std::string("format-expected-") + c.name, c.shownFormat, 13, 7);
    Picture shot = run.Shot("clock");
    EXPECT_EQ(shot.Region(160, 114, 237, 167), expected.hour);
    EXPECT_EQ(shot.Region(298, 138, 338, 188), expected.amPm);
  }
}

// The edge of a three-row page's row, right of its text.
std::vector<int> RowEdge(const Picture& shot, int row) {
  const int top = row == 0 ? 32 : row == 1 ? 101 : 170;
  return shot.Region(222, top + 5, 244, top + 65);
}

// A stored value outside its page's choices: the page still shows them, and a tap chooses.
TEST(Bootwizard, AStoredValueOutsideThePagesChoicesLeavesThePageUsable) {
  for (const char* distance : {"dword:7", "-"}) {
    SCOPED_TRACE(distance);
    SettingsRun run = RunWizard(std::string("distance-") + (distance[0] == '-' ? "missing" : "7"),
                                WizardSeed(std::string("Distance = ") + distance + "\n"),
                                "wait 200\n" + kNext + "shot distance\ntap 100 60\nwait 200\nshot chosen\n");
    ASSERT_EQ(run.status, 0);
    // The three rows from their pictures, none selected, and no unit's picture.
    Picture shot = run.Shot("distance");
    for (int row = 0; row < 3; ++row)
      EXPECT_TRUE(Near(RowEdge(shot, row), Bmp(106 + row).Region(222, 5, 244, 65))) << row;
    EXPECT_TRUE(Near(PictureArea(shot), Bmp(190).Region(270, 40, 460, 232)));
    EXPECT_EQ(WrittenValues(run, "Distance"), std::vector<int>{0});
    EXPECT_TRUE(Near(RowEdge(run.Shot("chosen"), 0), Bmp(109).Region(222, 5, 244, 65)));
    EXPECT_TRUE(Near(PictureArea(run.Shot("chosen")), Bmp(267).Region(0, 0, 190, 192)));
    if (distance[0] == 'd') settingstest::Keep(run, "distance", "wizard-distance-none-selected");
  }

  // A missing or unknown format is 12 hours, chosen; 24 hours is a tap away.
  const ClockFace twelve = ClockAt("format-ref-12", 0, 13, 7), twentyFour = ClockAt("format-ref-24", 1, 13, 7);
  for (const char* format : {"-", "dword:5"}) {
    SCOPED_TRACE(format);
    SettingsRun run =
        RunWizard(std::string("format-") + (format[0] == '-' ? "missing" : "5"),
                  WizardSeed(std::string("Timefmt = ") + format + "\n"),
                  kToClock + "shot clock\ntap 150 80\nwait 200\ntap 300 80\nwait 200\nshot after\n" + kNext);
    ASSERT_EQ(run.status, 0);
    Picture clock = run.Shot("clock"), after = run.Shot("after");
    EXPECT_EQ(clock.Region(88, 58, 388, 104), twelve.buttons);
    EXPECT_EQ(clock.Region(160, 114, 237, 167), twelve.hour);
    EXPECT_EQ(clock.Region(298, 138, 338, 188), twelve.amPm);
    // The tap on 12 hours, already chosen, writes nothing; the tap on 24 switches.
    EXPECT_EQ(WrittenValues(run, "Timefmt"), std::vector<int>{1});
    EXPECT_EQ(after.Region(88, 58, 388, 104), twentyFour.buttons);
    EXPECT_EQ(after.Region(160, 114, 237, 167), twentyFour.hour);
    EXPECT_EQ(after.Region(298, 138, 338, 188), twentyFour.amPm);
    if (format[0] == '-') settingstest::Keep(run, "clock", "wizard-clock-format-missing");
  }
}

// Without the day library the pages have no pictures; their texts and Back and Next
// still read (Next's caption was black on a black face) and still work.
TEST(Bootwizard, WithoutTheDayLibraryTheCaptionsReadAndWork) {
  const std::string dir = WizardDevice("wizard-no-library");
  fs::remove_all(dir + "/device/Windows/LumevaDay.dll");
  SettingsRun run = {plat::testing::RunProgram(
      BOOTWIZARD, dir, WizardSeed(), "wait 200\nshot language\ntap 100 130\nwait 200\n" + kNext + "shot distance\n",
      "--local-time " + StartFor(13, 7))};
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(WrittenValues(run, "Language"), std::vector<int>{1});
  EXPECT_EQ(run.Windows("title", "WizardDistance"), 1);
  // Dark caption on a light face, on both buttons.
  auto readable = [](const Picture& shot, int l, int r) {
    int dark = 0, light = 0;
    for (int v : shot.Region(l, 242, r, 268)) ((v & 0xFF) < 80 ? dark : light) += 1;
    return dark > 30 && light > dark * 3;
  };
  EXPECT_TRUE(readable(run.Shot("language"), 382, 478));
  EXPECT_TRUE(readable(run.Shot("distance"), 382, 478));
  EXPECT_TRUE(readable(run.Shot("distance"), 2, 98));
  settingstest::Keep(run, "language", "wizard-language-no-library");
}

TEST(Bootwizard, BackFromTheClockKeepsTheZonePageBackFromTheZonesRebuildsIt) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> sets;
    int zonePages, clockPages;
    size_t installs;
  } cases[] = {
      // The clock is set by Back too; the zone page stays and installs nothing again.
      {"clock-back", kToClock + kBack + kNext + kNext, {"13:07", "13:07", "13:07", "13:07"}, 1, 2, 1},
      // A new zone page installs the stored zone again.
      {"zone-back", "wait 200\n" + kNext + kNext + kBack + kNext + kNext + kNext, {"13:07", "13:07"}, 2, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunWizard(std::string("wizard-") + c.name, WizardSeed(), c.script);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ClockSets(run), c.sets);
    EXPECT_EQ(run.Windows("title", "WizardTimeZoneList"), c.zonePages);
    EXPECT_EQ(run.Windows("title", "WizardClock"), c.clockPages);
    EXPECT_EQ(ZonesInstalled(run).size(), c.installs);
  }
}

// Enter and Escape close the page on top as its Back does, down the whole chain, in
// both regions; the clock page sets the clock as its Back does; on the first page the
// program ends. Each page beneath shows again as it was.
TEST(Bootwizard, EnterAndEscapeCloseThePageOnTop) {
  struct Case {
    const char* name;
    const char* program;
    const char* language;
    const char* zone;
    const char* key;
  } cases[] = {
      {"escape", BOOTWIZARD, "WizardLanguage", "WizardTimeZoneList", "VK_ESCAPE"},
      {"enter", BOOTWIZARD, "WizardLanguage", "WizardTimeZoneList", "VK_RETURN"},
      {"europe-escape", BOOTWIZARD_EUROPE, "WizardLanguageList", "WizardTimeZone", "VK_ESCAPE"},
      {"europe-enter", BOOTWIZARD_EUROPE, "WizardLanguageList", "WizardTimeZone", "VK_RETURN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("key ") + c.key + "\nwait 300\n";
    const std::string script = "wait 200\nshot language\n" + kNext + "shot distance\n" + kNext + "shot zone\n" + kNext +
                               key + "shot zone-again\n" + key + "shot distance-again\n" + key +
                               "shot language-again\n" + key + "shot not-reached\n";
    SettingsRun run = RunWizard(std::string("wizard-keys-") + c.name, WizardSeed(), script, StartFor(13, 7), c.program);
    ASSERT_EQ(run.status, 0);
    const std::string k = std::string("key ") + c.key;
    EXPECT_EQ(settingstest::KeySteps(run),
              (std::vector<std::string>{k, "close WizardClock", k, std::string("close ") + c.zone, k,
                                        "close WizardDistance", k, std::string("close ") + c.language, "exit"}));
    // The clock page's key set the clock, twice as Back does, to the time it showed.
    const std::vector<std::string> sets = ClockSets(run);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], sets[1]);
    // The title, the rows and the picture (a list page shown again leaves the background
    // around its picture as its Back leaves it).
    for (const char* page : {"zone", "distance", "language"}) {
      const Picture again = run.Shot(std::string(page) + "-again"), first = run.Shot(page);
      EXPECT_EQ(again.Region(0, 0, 480, 32), first.Region(0, 0, 480, 32)) << page;
      EXPECT_EQ(again.Region(0, 32, 280, 272), first.Region(0, 32, 280, 272)) << page;
      EXPECT_EQ(again.Region(284, 42, 474, 234), first.Region(284, 42, 474, 234)) << page;
    }
    EXPECT_FALSE(run.Shot("not-reached").ok());
  }
}

// Enter on the distance page goes back to the language page, which goes on: Next
// shows the distance page again (it used to end the whole program). Held 1.5 s, Enter
// closes the distance page alone: its repeats and its release come to the language page
// and do nothing there (they used to close it too, ending the program).
TEST(Bootwizard, EnterOnTheDistancePageLeavesTheProgramRunning) {
  const int kRepeats = 20;
  std::string held = "key VK_RETURN down\nwait 700\n";
  for (int i = 0; i < kRepeats; ++i) held += "key VK_RETURN down\nwait 40\n";
  held += "key VK_RETURN up\nwait 300\n";
  std::vector<std::string> heldSteps = {"key VK_RETURN down", "close WizardDistance"};
  heldSteps.insert(heldSteps.end(), kRepeats, "key VK_RETURN down");
  heldSteps.push_back("key VK_RETURN up");
  const struct {
    const char* name;
    std::string key;
    std::vector<std::string> steps;  // the key's, to the distance page closed
  } cases[] = {
      {"pressed", "key VK_RETURN\nwait 300\n", {"key VK_RETURN", "close WizardDistance"}},
      {"held", held, heldSteps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunWizard(std::string("wizard-distance-enter-") + c.name, WizardSeed(),
                                "wait 200\nshot language\n" + kNext + c.key + "shot back\n" + kNext +
                                    "shot distance\nkey VK_ESCAPE\nwait 300\nkey VK_ESCAPE\nwait 300\n");
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> steps = c.steps;
    for (const char* step : {"key VK_ESCAPE", "close WizardDistance", "key VK_ESCAPE", "close WizardLanguage", "exit"})
      steps.push_back(step);
    EXPECT_EQ(settingstest::KeySteps(run), steps);
    EXPECT_EQ(run.Shot("back").Region(0, 0, 480, 272), run.Shot("language").Region(0, 0, 480, 272));
    EXPECT_EQ(run.Windows("title", "WizardTimeZoneList"), 0);
    EXPECT_TRUE(ClockSets(run).empty());
  }
}

TEST(Bootwizard, ThreeRowTapsCountOnlyOnTheMaskInsideARow) {
  struct Case {
    const char* name;
    std::string taps;
    std::vector<int> writes;
    int clicks;
  } cases[] = {
      {"middle-row-reaches-further", "tap 240 120\n", {1}, 1},
      {"same-x-first-row", "tap 240 50\n", {}, 0},
      {"hole-in-the-mask", "tap 124 64\n", {}, 0},
      {"selected-row", "tap 100 60\n", {}, 0},
      {"between-rows", "tap 100 100\n", {}, 0},
      {"two-rows", "tap 100 200\nwait 100\ntap 100 60\n", {2, 0}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunWizard(std::string("rows-") + c.name, WizardSeed(), "wait 200\n" + c.taps + "wait 200\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(WrittenValues(run, "Language"), c.writes);
    EXPECT_EQ(static_cast<int>(run.Where("sound", "name", "Qbutton.wav").size()), c.clicks);
  }
}

TEST(Bootwizard, ZoneListPagesWithItsArrowsAndInstallsAChoiceOnce) {
  SettingsRun run = RunWizard("wizard-zone-pages", WizardSeed("Zone = dword:0\n"),
                              "wait 200\n" + kNext + kNext + "shot first\ntap 30 150\nwait 200\nshot second\n" +
                                  "tap 170 58\nwait 200\nshot chosen\n" + "tap 170 58\nwait 200\n" + kNext + kNext);
  ASSERT_EQ(run.status, 0);
  auto rows = [&](const char* shot) { return run.Shot(shot).Region(64, 32, 280, 240); };
  EXPECT_NE(rows("first"), rows("second"));
  // The first paint draws the page's background too (between the rows and the map).
  EXPECT_TRUE(Near(BetweenListAndPicture(run.Shot("first")), BetweenListAndPicture(Bmp(190))));
  // The second tap is on the selected zone: nothing is written or installed again.
  EXPECT_EQ(WrittenValues(run, "Zone"), std::vector<int>{4});
  EXPECT_EQ(ZonesInstalled(run), (std::vector<std::string>{"Hawaiian Standard Time", "Central Standard Time"}));
  EXPECT_TRUE(Near(run.Shot("chosen").Region(284, 42, 474, 234), Bmp(255).Region(0, 0, 190, 192)));
}

TEST(Bootwizard, SpanishLongZoneNameCyclesItsLines) {
  // Zone 3 in Spanish wraps into two lines: the first stays three ticks of 1.5 s, the
  // second one tick, then the first returns. The page opens 40 ms after the tap.
  SettingsRun run = RunWizard("wizard-longname", WizardSeed("Language = dword:2\nZone = dword:3\n"),
                              "wait 200\n" + kNext + kNext + "shot first\nwait 4200\nshot still-first\nwait 200\n" +
                                  "shot second\nwait 1500\nshot first-again\n");
  ASSERT_EQ(run.status, 0);
  auto row = [&](const char* shot) { return run.Shot(shot).Region(75, 198, 270, 230); };
  EXPECT_EQ(row("first"), row("still-first"));
  EXPECT_NE(row("first"), row("second"));
  EXPECT_EQ(row("first"), row("first-again"));
}

// A glyph of the time spin buttons: the blue pixels of one half on the clock page.
struct Glyph {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
  int leftInk = 0, rightInk = 0;  // in its left and right thirds
  int CentreX() const { return (left + right) / 2; }
  int CentreY() const { return (top + bottom) / 2; }
  // A triangle's tip is its thin end.
  bool PointsLeft() const { return right >= left && leftInk < rightInk; }
  bool PointsRight() const { return right >= left && rightInk < leftInk; }
};

Glyph GlyphIn(const Picture& shot, int x0, int x1) {
  Glyph g;
  auto blue = [&](int x, int y) { return shot.At(x, y).b - shot.At(x, y).r > 80; };
  for (int y = 169; y < 217; ++y)
    for (int x = x0; x < x1; ++x)
      if (blue(x, y)) {
        g.left = std::min(g.left, x);
        g.right = std::max(g.right, x);
        g.top = std::min(g.top, y);
        g.bottom = std::max(g.bottom, y);
      }
  const int third = (g.right - g.left + 1) / 3;
  for (int y = g.top; y <= g.bottom; ++y)
    for (int x = g.left; x <= g.right; ++x) {
      if (!blue(x, y)) continue;
      if (x < g.left + third) ++g.leftInk;
      if (x > g.right - third) ++g.rightInk;
    }
  return g;
}

TEST(Bootwizard, EachTimeSpinHalfShowsTheWayItSteps) {
  SettingsRun page = RunWizard("spin-faces", WizardSeed("Timefmt = dword:1\n"), kToClock + "shot clock\n");
  ASSERT_EQ(page.status, 0);
  const Picture shot = page.Shot("clock");
  struct Case {
    const char* name;
    int x0, x1;  // the half's columns on the screen
    bool left;
    const char* set;
  } cases[] = {
      {"hour-left", 88, 88 + 74, true, "12:07"},
      {"hour-right", 88 + 74, 238, false, "14:07"},
      {"minute-left", 238, 238 + 74, true, "13:06"},
      {"minute-right", 238 + 74, 392, false, "13:08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Glyph g = GlyphIn(shot, c.x0, c.x1);
    EXPECT_TRUE(c.left ? g.PointsLeft() : g.PointsRight());
    // A tap on the glyph a person sees steps the way it points.
    SettingsRun run = RunWizard(
        std::string("spin-glyph-") + c.name, WizardSeed("Timefmt = dword:1\n"),
        kToClock + "tap " + std::to_string(g.CentreX()) + " " + std::to_string(g.CentreY()) + "\nwait 200\n" + kNext);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(ClockSets(run), (std::vector<std::string>{c.set, c.set}));
  }
  fs::copy_file(page.dir + "/shots/clock.png", plat::testing::OutputDir() + "/wizard-clock-spin.png",
                fs::copy_options::overwrite_existing);
}

TEST(Bootwizard, ZoneNamesAreWholeInEveryLanguage) {
  const RECT texts[4] = {{75, 41, 270, 73}, {75, 94, 270, 126}, {75, 145, 270, 177}, {75, 198, 270, 230}};
  const int tops[4] = {32, 84, 136, 188};
  Picture rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = settingstest::LibraryPicture(117 + i);
  const char* kept[3] = {nullptr, "fr", "es"};
  for (int language = 0; language < 3; ++language) {
    SCOPED_TRACE(language);
    // Zones 0-3 with 2 and then 3 (the long names) chosen, then zones 4-6.
    SettingsRun run =
        RunWizard("wizard-zone-names-" + std::to_string(language),
                  WizardSeed("Language = dword:" + std::to_string(language) + "\nZone = dword:2\n"),
                  "wait 200\n" + kNext + kNext + "shot zones\ntap 170 214\nwait 200\nshot chosen\ntap 30 200\n" +
                      "wait 200\nshot zones2\n");
    ASSERT_EQ(run.status, 0);
    struct Page {
      const char* shot;
      int rows, selected;
    } pages[] = {{"zones", 4, 2}, {"chosen", 4, 3}, {"zones2", 3, -1}};
    for (const Page& page : pages)
      for (int i = 0; i < page.rows; ++i)
        EXPECT_TRUE(settingstest::Whole(run.Shot(page.shot), {rows[i == page.selected ? 4 + i : i], 64, tops[i]},
                                        texts[i], settingstest::Align::Left))
            << page.shot << " row " << i;
    if (kept[language])
      for (const char* shot : {"zones", "zones2"})
        fs::copy_file(run.dir + "/shots/" + shot + ".png",
                      plat::testing::OutputDir() + "/wizard-" + shot + "-" + kept[language] + ".png",
                      fs::copy_options::overwrite_existing);
  }
}

// The row pictures are wider than the rows: a choice repaints the old row over its whole
// picture, so the page then looks as it does when opened with that choice.
TEST(Bootwizard, AChoiceLeavesNoStripeOfTheOldSelection) {
  struct Case {
    const char* name;
    const char* program;
    std::string toPage, before, tap, after;
  } cases[] = {
      {"language", BOOTWIZARD, "", "Language = dword:0\n", "tap 100 130\n", "Language = dword:1\n"},
      {"distance", BOOTWIZARD, kNext, "Distance = dword:0\n", "tap 100 200\n", "Distance = dword:2\n"},
      {"europe-zone", BOOTWIZARD_EUROPE, kNext + kNext, "Zone = dword:7\n", "tap 100 200\n", "Zone = dword:9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun chosen =
        RunWizard(std::string("stripe-") + c.name, WizardSeed(c.before),
                  "wait 200\n" + c.toPage + c.tap + "wait 200\nshot page\n", StartFor(13, 7), c.program);
    SettingsRun opened = RunWizard(std::string("stripe-opened-") + c.name, WizardSeed(c.after),
                                   "wait 200\n" + c.toPage + "shot page\n", StartFor(13, 7), c.program);
    ASSERT_EQ(chosen.status, 0);
    ASSERT_EQ(opened.status, 0);
    EXPECT_TRUE(settingstest::SameScreen(chosen.Shot("page"), opened.Shot("page")));
  }
}

TEST(BootwizardEurope, LanguageListShowsThePageOfTheStoredLanguage) {
  SettingsRun run = RunWizard("europe-language", WizardSeed("Language = dword:8\n"),
                              "wait 200\nshot second\ntap 30 150\nwait 200\nshot still\ntap 30 60\nwait 200\n"
                              "shot first\ntap 170 110\nwait 200\nshot chosen\n",
                              StartFor(13, 7), BOOTWIZARD_EUROPE);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Windows("title", "WizardLanguageList"), 1);
  EXPECT_TRUE(Near(BetweenListAndPicture(run.Shot("second")), BetweenListAndPicture(Bmp(190))));
  // The down arrow does nothing on the last page; the up arrow shows the first four.
  EXPECT_EQ(run.Shot("second").Region(64, 32, 280, 240), run.Shot("still").Region(64, 32, 280, 240));
  EXPECT_NE(run.Shot("second").Region(64, 32, 280, 240), run.Shot("first").Region(64, 32, 280, 240));
  EXPECT_TRUE(Near(run.Shot("second").Region(284, 42, 474, 234), Bmp(247).Region(0, 0, 190, 192)));
  EXPECT_EQ(WrittenValues(run, "Language"), std::vector<int>{4});  // English, second row of the first page
  EXPECT_TRUE(Near(run.Shot("chosen").Region(284, 42, 474, 234), Bmp(248).Region(0, 0, 190, 192)));

  // A language past the list selects no row: the first page shows, as the settings
  // program's list shows it, with no row selected; the arrows page as usual.
  SettingsRun beyond = RunWizard("europe-language-999", WizardSeed("Language = dword:999\n"),
                                 "wait 200\nshot first\ntap 30 150\nwait 200\nshot second\ntap 30 60\nwait 200\n"
                                 "shot first-again\n",
                                 StartFor(13, 7), BOOTWIZARD_EUROPE);
  ASSERT_EQ(beyond.status, 0);
  auto rows = [](const SettingsRun& r, const char* shot) { return r.Shot(shot).Region(64, 32, 280, 240); };
  EXPECT_EQ(rows(beyond, "first"), rows(run, "first"));
  EXPECT_NE(rows(beyond, "second"), rows(beyond, "first"));
  EXPECT_EQ(rows(beyond, "first-again"), rows(beyond, "first"));
  EXPECT_TRUE(WrittenValues(beyond, "Language").empty());
  settingstest::Keep(beyond, "first", "wizard-europe-language-999");
}

TEST(BootwizardEurope, OutOfRangeValuesNeverReachTheTables) {
  struct Case {
    const char* name;
    std::string seed;
  } cases[] = {
      {"language-beyond", "Language = dword:0xFFFFFFFF\n"},
      {"language-nine", "Language = dword:9\n"},
      {"zone-beyond", "Zone = dword:0xFFFFFFFF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunWizard(std::string("europe-") + c.name, WizardSeed(c.seed), kToClock + kNext, StartFor(13, 7),
                                BOOTWIZARD_EUROPE);
    EXPECT_EQ(run.status, 0);
  }
}

TEST(BootwizardEurope, ZonePageInstallsGmtForAForeignZoneAndEachChoice) {
  SettingsRun run = RunWizard("europe-zone", WizardSeed("Language = dword:4\nZone = dword:4\n"),
                              "wait 200\n" + kNext + kNext + "shot zones\ntap 100 130\nwait 200\n" + kNext + kNext,
                              StartFor(13, 7), BOOTWIZARD_EUROPE);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Windows("title", "WizardTimeZone"), 1);
  EXPECT_EQ(ZonesInstalled(run), (std::vector<std::string>{"GMT Standard Time", "W. Europe Standard Time"}));
  EXPECT_EQ(WrittenValues(run, "Zone"), std::vector<int>{8});
  EXPECT_TRUE(Near(run.Shot("zones").Region(270, 40, 460, 232), Bmp(260).Region(0, 0, 190, 192)));
}

}  // namespace
