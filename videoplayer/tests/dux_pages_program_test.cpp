// DUX's skinned pages as a person sees them: run by the runner on virtual time on a
// device with small skin sets, checked on the journal and the screenshots.
#include <gtest/gtest.h>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"

namespace {

using namespace duxskin;
using duxtest::DuxRun;
using duxtest::kQuit;
using duxtest::RunDux;

// Skin set 0 as a folder and set 1 as a ZIP package (with or without the ".xml4"
// twin), in the program folder; sets "0" and "1" registered, the current one chosen.
struct Skins {
  std::string dir;
  std::string seed;
};

Skins MakeDevice(const std::string& name, int current = 0, bool twins = false) {
  Skins s;
  s.dir = plat::testing::ScratchDir("/" + name);
  const std::string program = s.dir + "/device/ResidentFlash/DUX/skins";
  WriteFolder(program + "/set0", MakeSkinSet(0));
  std::ofstream(program + "/set1.zip", std::ios::binary) << Package(MakeSkinSet(1), twins);
  s.seed = CurrentSkinSeed(current) + SkinSetSeed("0", "skins\\set0\\") + SkinSetSeed("1", "skins\\set1.zip");
  return s;
}

size_t FailureBoxes(const DuxRun& run) { return run.Where("msgbox", "text", "LoadSkinPackage Failed").size(); }

TEST(DuxPages, TheBrowserPageShowsItsSkin) {
  Skins s = MakeDevice("browser");
  DuxRun run = RunDux(s.dir, s.seed, "wait 500\nshot browser\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(FailureBoxes(run), 0u);
  Shot shot = ReadShot(run.Shot("browser"));
  ASSERT_TRUE(shot.ok());
  // The background where no control covers it, and each button's face.
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 0, 40, 18, 200), 0.99);
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 370, 200, 420, 272), 0.99);
  EXPECT_GT(ShowsFace(shot, kBack, BackFace(0)), 0.99);
  // Page up and down start disabled: they show their disabled face.
  EXPECT_GT(ShowsFace(shot, kUp, kDisabledFace), 0.99);
  EXPECT_GT(ShowsFace(shot, kDown, kDisabledFace), 0.99);
  // Only the browser is up: nothing of the other pages shows.
  for (int page : {kPlayPage, kControlPage, kMtpPage})
    EXPECT_LT(ShowsBackground(shot, 0, page, 0, 40, 18, 200), 0.01) << page;
}

// The level of the battery icon at (x, y) of its picture: green is the level, yellow
// the charging picture, grey the empty gauge.
std::uint32_t BatteryAt(const Shot& shot, int x) { return shot.At(kBattery.x + x, kBattery.y + 10); }

TEST(DuxPages, TheBatteryIconShowsTheLevelOrTheChargingPicture) {
  const struct {
    const char* power;
    std::uint32_t left, right;  // at 5 and 35 pixels into the gauge
  } cases[] = {
      {"power ac on\n", 0xF0F000, 0xF0F000},       // 255: the charging picture
      {"power battery 57\n", 0x00C000, 0x606060},  // 57: 22 of 40 columns
      {"power battery 57\npower charging on\n", 0xF0F000, 0xF0F000},
      {"power battery 90\n", 0x00C000, 0x00C000},
      {"power battery 3\n", 0x606060, 0x606060},
  };
  int n = 0;
  for (const auto& c : cases) {
    Skins s = MakeDevice("battery" + std::to_string(n++));
    DuxRun run = RunDux(s.dir, s.seed, std::string(c.power) + "wait 500\nshot browser\n" + kQuit);
    ASSERT_EQ(run.status, 0) << c.power;
    Shot shot = ReadShot(run.Shot("browser"));
    ASSERT_TRUE(shot.ok());
    EXPECT_TRUE(Near(BatteryAt(shot, 5), c.left)) << c.power << std::hex << BatteryAt(shot, 5);
    EXPECT_TRUE(Near(BatteryAt(shot, 35), c.right)) << c.power << std::hex << BatteryAt(shot, 35);
  }
}

TEST(DuxPages, TheSkinSetIsTheSubkeyOfTheHexadecimalId) {
  const struct {
    const char* what;
    std::string seed;
    int set;
  } cases[] = {
      // 10 is subkey "a", not "10"; no CurrentSkinID reads subkey "0".
      {"id 10", CurrentSkinSeed(10) + SkinSetSeed("a", "skins\\set1.zip") + SkinSetSeed("10", "skins\\set0\\"), 1},
      {"no id", SkinSetSeed("0", "skins\\set1.zip") + SkinSetSeed("1", "skins\\set0\\"), 1},
      {"id 1", CurrentSkinSeed(1) + SkinSetSeed("0", "skins\\set1.zip") + SkinSetSeed("1", "skins\\set0\\"), 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    Skins s = MakeDevice("set" + std::to_string(n++));
    DuxRun run = RunDux(s.dir, c.seed, "wait 500\nshot browser\n" + std::string(kQuit));
    ASSERT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(FailureBoxes(run), 0u) << c.what;
    Shot shot = ReadShot(run.Shot("browser"));
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(ShowsBackground(shot, c.set, kBrowserPage, 0, 40, 18, 200), 0.99) << c.what;
    EXPECT_GT(ShowsFace(shot, kBack, BackFace(c.set)), 0.99) << c.what;
  }
}

// Every page fails alike, each with its own box, and the program goes on.
TEST(DuxPages, AMissingSkinSetGivesOneBoxPerPageAndTheProgramRuns) {
  Skins s = MakeDevice("missing");
  DuxRun run =
      RunDux(s.dir, CurrentSkinSeed(5) + SkinSetSeed("0", "skins\\set0\\"),
             "wait 500\nkey VK_DOWN\nshot after\npost DUX WM_TESSEL_COMMAND_APP 0 0\nwait 300\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(FailureBoxes(run), 4u);
  for (const auto& box : run.Where("msgbox", "", "")) EXPECT_EQ(box.Str("text"), "LoadSkinPackage Failed");
  // Still answering the shell after the boxes, and ending through its own exit.
  EXPECT_EQ(run.ToShell("WM_TESSEL_ACK_APP").size(), 1u);
  EXPECT_EQ(run.Where("exit", "", "").size(), 1u);
  EXPECT_EQ(run.Where("exit", "", "")[0].Int("code"), 0);
}

TEST(DuxPages, OnAFourHundredEightyPixelScreenAPackageGivesItsXml4Twin) {
  const struct {
    bool twins;
    int page;  // whose background the browser shows: the twin is drawn on the mtp picture
  } cases[] = {{true, kMtpPage}, {false, kBrowserPage}};
  int n = 0;
  for (const auto& c : cases) {
    Skins s = MakeDevice("twin" + std::to_string(n++), 1, c.twins);
    DuxRun run = RunDux(s.dir, s.seed, "wait 500\nshot browser\n" + std::string(kQuit));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(FailureBoxes(run), 0u);
    Shot shot = ReadShot(run.Shot("browser"));
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(ShowsBackground(shot, 1, c.page, 0, 40, 390, 200), 0.99) << c.twins;
    // The twin has no controls; the plain description's buttons are there.
    EXPECT_EQ(ShowsFace(shot, kBack, BackFace(1)) > 0.99, !c.twins);
  }
}

// The skin switch re-skins the controls there are: set 1 has "browser_extra" and not
// "browser_down", yet after the switch the one is not there and the other stays, in
// its old face; set 1's label "browser_nand" leaves set 0's button of that id alone.
TEST(DuxPages, ASkinSwitchReskinsEveryControlAndCreatesNone) {
  Skins s = MakeDevice("switch");
  DuxRun run = RunDux(s.dir, s.seed,
                      "wait 500\nshot before\n"
                      "reg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 1\n"
                      "post DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot after\n" +
                          std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(FailureBoxes(run), 0u);
  Shot before = ReadShot(run.Shot("before")), after = ReadShot(run.Shot("after"));
  ASSERT_TRUE(before.ok() && after.ok());
  EXPECT_GT(ShowsFace(before, kBack, BackFace(0)), 0.99);
  EXPECT_GT(ShowsBackground(after, 1, kBrowserPage, 0, 40, 18, 200), 0.99);
  EXPECT_GT(ShowsBackground(after, 1, kBrowserPage, 370, 200, 420, 272), 0.99);
  EXPECT_GT(ShowsFace(after, kBack, BackFace(1)), 0.99);
  EXPECT_GT(ShowsFace(after, kDown, kDisabledFace), 0.99);  // kept
  EXPECT_GT(ShowsFace(after, kNand, BackFace(0)), 0.99);    // a button, not re-skinned as a label
  EXPECT_GT(ShowsBackground(after, 1, kBrowserPage, kExtra.x, kExtra.y, kExtra.x + 40, kExtra.y + 40), 0.99);
  // No window came or went: the pages are the ones made at start.
  size_t dialogs = 0;
  for (const auto& e : run.Where("window", "op", "create")) dialogs += e.Str("class") == "#32770";
  EXPECT_EQ(dialogs, 5u);  // the main dialog and its four pages
  EXPECT_TRUE(run.Where("window", "op", "destroy").empty() ||
              run.IndexOf("window", "op", "destroy") > run.IndexOf("script", "command", "quit"));
}

// The clock is set as the label is made and then every 50 s: the device starts at 12:00:00,
// so it reads 12:00 until the refresh at 100 s shows 12:01.
TEST(DuxPages, TheClockLabelShowsTheTimeAtStartAndEveryFiftySeconds) {
  Skins s = MakeDevice("clock");
  DuxRun run = RunDux(s.dir, s.seed,
                      "wait 500\nshot start\nwait 98000\nshot at99\nwait 2000\nshot at101\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  Shot start = ReadShot(run.Shot("start")), at99 = ReadShot(run.Shot("at99")), at101 = ReadShot(run.Shot("at101"));
  ASSERT_TRUE(start.ok() && at99.ok() && at101.ok());
  auto same = [](const Shot& a, const Shot& b) {
    return Matching(a, kClockLeft, kClockTop, kClockRight, kClockBottom, [&b](int x, int y) { return b.At(x, y); });
  };
  // Text drawn at start; unchanged at 99 s though the device clock is 12:01:39; changed at 101 s.
  EXPECT_LT(ShowsBackground(start, 0, kBrowserPage, kClockLeft, kClockTop, kClockRight, kClockBottom), 0.95);
  EXPECT_EQ(same(start, at99), 1.0);
  EXPECT_LT(same(at99, at101), 0.99);
}

// Enter goes to the dialog's default button on a dialog; a page has none and stays.
TEST(DuxPages, EnterDoesNotCloseAPage) {
  Skins s = MakeDevice("enter");
  DuxRun run =
      RunDux(s.dir, s.seed, "wait 500\nkey VK_RETURN\nkey VK_RETURN\nwait 300\nshot after\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  long hidden = -1;
  for (size_t i = 0; i < run.journal.size(); ++i)
    if (run.journal[i].kind == "window" && run.journal[i].Str("op") == "hide" &&
        run.journal[i].Str("title") == "browser")
      hidden = static_cast<long>(i);
  EXPECT_LT(hidden, run.IndexOf("script", "command", "key VK_RETURN"));
  Shot after = ReadShot(run.Shot("after"));
  ASSERT_TRUE(after.ok());
  EXPECT_GT(ShowsBackground(after, 0, kBrowserPage, 0, 40, 18, 200), 0.99);
}

}  // namespace
