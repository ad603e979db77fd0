// The language pages of both regions as a person uses them.
#include <gtest/gtest.h>

#include <map>

#include "page_checks.h"

namespace {

using namespace settingstest;

using Strings = std::vector<std::string>;

const char kSetLanguage[] = "WM_TESSEL_SET_LANGUAGE";

TEST(LanguagePage, ATapStoresAnnouncesAndRedrawsInTheNewLanguage) {
  for (const char* colors : {"day", "night"}) {
    SCOPED_TRACE(colors);
    const std::string mode = colors[0] == 'd' ? "1" : "2";
    SettingsRun run = RunSettings(PageDir(std::string("language-") + colors), Seed("ColorMode = dword:" + mode + "\n"),
                                  std::string(kOpenLanguage) +
                                      "shot before\ntap 120 205\nwait 300\nshot after\n"
                                      "tap 120 205\nwait 300\n");
    ASSERT_EQ(run.status, 0);
    Keep(run, "before", std::string("settings-language-") + colors);
    Keep(run, "after", std::string("settings-language-spanish-") + colors);
    EXPECT_EQ(Writes(run), Strings{"Language=2"});
    EXPECT_EQ(Flushes(run), 1);
    EXPECT_EQ(Posts(run, kSetLanguage), Strings{"2,0"});
    for (const auto& e : run.Messages(kSetLanguage)) EXPECT_EQ(e.Str("to"), "*");
    EXPECT_EQ(Clicks(run), 2);  // the menu item and the first tap; the second does nothing
    // Title band and Back caption as a page opened in Spanish draws them.
    SettingsRun spanish = RunSettings(PageDir(std::string("language-ref-") + colors),
                                      Seed("ColorMode = dword:" + mode + "\nLanguage = dword:2\n"),
                                      std::string(kOpenLanguage) + "shot page\n");
    EXPECT_EQ(run.Shot("after").Region(0, 0, 480, 272), spanish.Shot("page").Region(0, 0, 480, 272));
    EXPECT_NE(run.Shot("before").Region(0, 0, 480, 32), run.Shot("after").Region(0, 0, 480, 32));
    EXPECT_NE(run.Shot("before").Region(2, 242, 98, 268), run.Shot("after").Region(2, 242, 98, 268));
  }
}

TEST(LanguagePage, RegionOnePagesToTheLastLanguages) {
  SettingsRun run = RunSettings(PageDir("language-list"), Seed("Region = dword:1\n"),
                                std::string(kOpenLanguage) +
                                    "shot first\ntap 32 190\nwait 300\nshot second\n"
                                    "tap 170 110\nwait 300\nshot chosen\n");
  ASSERT_EQ(run.status, 0);
  Keep(run, "first", "settings-language-list-page1");
  Keep(run, "chosen", "settings-language-list-spanish");
  EXPECT_NE(run.Shot("first").Region(64, 32, 280, 240), run.Shot("second").Region(64, 32, 280, 240));
  EXPECT_EQ(Writes(run), Strings{"Language=8"});
  EXPECT_EQ(Posts(run, kSetLanguage), Strings{"8,0"});
  // The list stays on the page of the choice.
  SettingsRun spanish = RunSettings(PageDir("language-list-ref"), Seed("Region = dword:1\n"),
                                    "wait 200\nreg set HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL Language dword 8\n" +
                                        std::string(kOpenLanguage) + "shot page\n");
  EXPECT_EQ(run.Shot("chosen").Region(64, 0, 480, 272), spanish.Shot("page").Region(64, 0, 480, 272));
}

// Region 1 offers the languages 3-8: a new start keeps a stored one and writes nothing,
// and opening the list to look at it changes neither the registry nor the menu's texts.
TEST(LanguagePage, RegionOneKeepsTheStoredLanguageAndLookingChangesNothing) {
  const std::string look =
      "wait 200\nshot menu\n" + std::string(kOpenLanguage) + "shot list\ntap 50 255\nwait 300\nshot menu-after\n";
  struct Case {
    const char* name;
    int language;
  } cases[] = {{"german", 6}, {"american", 0}, {"british", 4}};
  std::map<std::string, SettingsRun> runs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run =
        RunSettings(PageDir(std::string("region1-look-") + c.name),
                    Seed("Region = dword:1\nLanguage = dword:" + std::to_string(c.language) + "\n"), look);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Writes(run).empty());
    EXPECT_TRUE(Posts(run, kSetLanguage).empty());
    EXPECT_EQ(run.Shot("menu-after").Region(0, 0, 480, 272), run.Shot("menu").Region(0, 0, 480, 272));
    runs.emplace(c.name, std::move(run));
  }
  Keep(runs.at("german"), "menu", "settings-menu-region1-german");
  // American English is not British English ("Color", "Colour") ...
  EXPECT_NE(runs.at("american").Shot("menu").Region(0, 0, 480, 272),
            runs.at("british").Shot("menu").Region(0, 0, 480, 272));
  // ... though the list shows its English selected for both.
  EXPECT_EQ(runs.at("american").Shot("list").Region(64, 32, 480, 240),
            runs.at("british").Shot("list").Region(64, 32, 480, 240));

  // The German a person chooses on the list is the German the start shows.
  SettingsRun chosen =
      RunSettings(PageDir("region1-choose-german"), Seed("Region = dword:1\nLanguage = dword:4\n"),
                  std::string(kOpenLanguage) + "tap 170 214\nwait 300\ntap 50 255\nwait 300\nshot menu\n");
  ASSERT_EQ(chosen.status, 0);
  EXPECT_EQ(Writes(chosen), Strings{"Language=6"});
  EXPECT_EQ(chosen.Shot("menu").Region(0, 0, 480, 272), runs.at("german").Shot("menu").Region(0, 0, 480, 272));
  EXPECT_NE(chosen.Shot("menu").Region(0, 0, 480, 32), runs.at("british").Shot("menu").Region(0, 0, 480, 32));
}

// A stored language past the table (the script writes it after the menu's start check)
// selects no row; a tap then chooses as usual.
TEST(LanguagePage, AStoredLanguagePastTheTableSelectsNothing) {
  struct Case {
    const char* name;
    std::string region;
    const char* tap;
    Strings writes;
  } cases[] = {
      {"region0", "", "tap 60 66\n", {"Language=12", "Language=0"}},
      {"region1", "Region = dword:1\n", "tap 170 58\n", {"Language=12", "Language=3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(PageDir(std::string("language-12-") + c.name), Seed(c.region),
                                  "wait 200\nreg set HKEY_LOCAL_MACHINE\\SOFTWARE\\SORELL Language dword 12\n" +
                                      std::string(kOpenLanguage) + "shot page\n" + c.tap + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.Windows("title", "LanguageDlg"), 1);
    EXPECT_EQ(Writes(run), c.writes);
    EXPECT_EQ(Posts(run, kSetLanguage).size(), 1u);
    Keep(run, "page", std::string("settings-language-12-") + c.name);
  }
}

}  // namespace
