// The volume mixer as a person uses it: taps on the two bars, the registry and the
// messages every top-level window receives, and the bars on screen.
#include <gtest/gtest.h>

#include "page_test_helpers.h"

namespace {

using namespace pagetest;

const int kMediaBar[] = {20, 56, 146, 236};
const int kNavigationBar[] = {334, 56, 460, 236};

std::vector<int> Bar(const settingstest::Picture& shot, const int (&r)[4]) {
  return shot.Region(r[0], r[1], r[2], r[3]);
}

// A fresh page with the levels stored, as the reference of what each level looks like.
SettingsRun Fresh(const std::string& name, int media, int navigation, const std::string& extra = "") {
  return RunSettings(
      Dir(name),
      Seed("ORBVol = dword:" + std::to_string(media) + "\nNAVVol = dword:" + std::to_string(navigation) + "\n" + extra),
      std::string(kOpenVolume) + "shot page\n");
}

TEST(VolumeMixerPage, TapsStoreAndAnnounceTheLevelEvenWhenUnchanged) {
  SettingsRun run = RunSettings(Dir("volume-taps"), Seed("ORBVol = dword:5\nNAVVol = dword:6\n"),
                                std::string(kOpenVolume) + "shot start\n" +
                                    "tap 80 190\nwait 200\nshot media2\n"  // media step 2
                                    "tap 390 70\nwait 200\nshot nav6\n"    // navigation step 6
                                    "tap 30 70\nwait 200\nshot outside\n"  // media step 6's picture, outside its zone
                                    "tap 150 40\nwait 200\n");             // between the bars
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Writes(run, "ORBVol"), std::vector<long long>{2});
  EXPECT_EQ(Writes(run, "NAVVol"), std::vector<long long>{6});
  EXPECT_EQ(run.Kind("reg.flush").size(), 2u);

  auto volume = Numbered(run, 0x60B);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].Int("wparam"), 33);
  EXPECT_EQ(volume[0].Int("lparam"), 0);
  EXPECT_EQ(volume[0].Str("how"), "broadcast");
  auto mixer = run.Messages("WM_TESSEL_SET_MIXERVOLUME");
  ASSERT_EQ(mixer.size(), 1u);
  EXPECT_EQ(mixer[0].Int("wparam"), 6);
  EXPECT_EQ(mixer[0].Int("lparam"), 0);
  EXPECT_EQ(mixer[0].Str("to"), volume[0].Str("to"));

  // The media bar now looks as a page opened at level 2 does; the rest stays.
  SettingsRun two = Fresh("volume-ref-2-6", 2, 6);
  EXPECT_EQ(Bar(run.Shot("media2"), kMediaBar), Bar(two.Shot("page"), kMediaBar));
  EXPECT_NE(Bar(run.Shot("start"), kMediaBar), Bar(two.Shot("page"), kMediaBar));
  EXPECT_EQ(run.Shot("nav6").Region(0, 0, 480, 272), run.Shot("media2").Region(0, 0, 480, 272));
  EXPECT_EQ(run.Shot("outside").Region(0, 0, 480, 272), run.Shot("media2").Region(0, 0, 480, 272));
  KeepShot(run, "start", "volume-day");
}

TEST(VolumeMixerPage, RaisingLightsTheStepsBetweenAtOnce) {
  SettingsRun run = RunSettings(Dir("volume-raise"), Seed("ORBVol = dword:1\nNAVVol = dword:2\n"),
                                std::string(kOpenVolume) + "tap 80 70\ntap 380 130\nwait 200\nshot raised\n");
  ASSERT_EQ(run.status, 0);
  SettingsRun ref = Fresh("volume-ref-6-4", 6, 4);
  EXPECT_EQ(Bar(run.Shot("raised"), kMediaBar), Bar(ref.Shot("page"), kMediaBar));
  EXPECT_EQ(Bar(run.Shot("raised"), kNavigationBar), Bar(ref.Shot("page"), kNavigationBar));
  EXPECT_EQ(Numbered(run, 0x60B).at(0).Int("wparam"), 100);
  EXPECT_EQ(run.Messages("WM_TESSEL_SET_MIXERVOLUME").at(0).Int("wparam"), 4);
}

// Levels outside 1-6 come from the registry as they are: the bars show no more than
// their six steps and the first tap sets a level.
TEST(VolumeMixerPage, StoredLevelsOutsideTheBarsAreShownSafely) {
  struct Case {
    const char* name;
    long long stored;
    int shownAs;
  } cases[] = {{"above", 9, 6}, {"huge", 4294967295LL, 6}, {"zero", 0, 0}};
  SettingsRun six = Fresh("volume-ref-6", 6, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRun run = RunSettings(Dir(std::string("volume-") + c.name),
                                  Seed("ORBVol = dword:" + std::to_string(c.stored) + "\nNAVVol = dword:6\n"),
                                  std::string(kOpenVolume) + "shot page\ntap 90 220\nwait 200\nshot one\n");
    ASSERT_EQ(run.status, 0);
    if (c.shownAs == 6) {
      EXPECT_EQ(Bar(run.Shot("page"), kMediaBar), Bar(six.Shot("page"), kMediaBar));
    }
    EXPECT_EQ(Writes(run, "ORBVol"), std::vector<long long>{1});
    SettingsRun one = Fresh(std::string("volume-ref-1-") + c.name, 1, 6);
    EXPECT_EQ(Bar(run.Shot("one"), kMediaBar), Bar(one.Shot("page"), kMediaBar));
  }
}

TEST(VolumeMixerPage, NightColours) {
  SettingsRun run = Fresh("volume-night", 3, 5, kNight);
  ASSERT_EQ(run.status, 0);
  EXPECT_LT(run.Shot("page").At(240, 250).Brightness(), 90);
  KeepShot(run, "page", "volume-night");
}

}  // namespace
