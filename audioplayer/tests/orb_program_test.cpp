// ORB as a person uses it: started by the runner on a device folder in virtual time,
// driven by a script of taps and shell messages, checked on the journal and on
// screenshots against the pictures of the skin set that should be on the screen.
#include <gtest/gtest.h>

#include "orb_test_util.h"
#include "testing/device_test.h"

namespace {

using namespace orbtest;

const char kVolumeSeed[] = "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = dword:2\n\n";

std::string StandardSeed(int currentSkinId) {
  return std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:" +
         std::to_string(currentSkinId) + "\n\n" + SkinSetSeed("0", "day") + SkinSetSeed("1", "night");
}

// The browser opens once the first library build is done; this closes it (the back
// command) so that the player screen is in front.
const char kToPlayer[] = "wait 500\npost ORB 0x111 1007 0\nwait 100\n";

// Background points that no control covers, and one inside the Play button's face.
const struct {
  int x, y;
} kBackgroundPoints[] = {{240, 44}, {4, 190}, {474, 268}, {300, 2}, {160, 150}};
const int kPlayX = 200, kPlayY = 203;  // the Play button's place in both sets
const int kFaceX = 40, kFaceY = 5;     // a point of its face, clear of the icon and the border

// Which of the two sets the screenshot shows, judged by the background and the button.
void ExpectSkinOnScreen(const std::string& shot, const std::string& set, int playQuarter = 0) {
  Picture screen = ReadPng(shot);
  ASSERT_TRUE(screen.ok()) << shot;
  ASSERT_EQ(screen.width, 480);
  Picture background = ReadBmp(SkinFile(set, "orb_main_bg.bmp"));
  Picture play = ReadBmp(SkinFile(set, "orb_play.bmp"));
  ASSERT_TRUE(background.ok() && play.ok());
  for (const auto& p : kBackgroundPoints)
    EXPECT_TRUE(Near(screen.At(p.x, p.y), background.At(p.x, p.y)))
        << set << " background at " << p.x << "," << p.y << ": screen " << Describe(screen.At(p.x, p.y))
        << ", skin " << Describe(background.At(p.x, p.y));
  Rgb face = play.At(playQuarter * (play.width / 4) + kFaceX, kFaceY);
  EXPECT_TRUE(Near(screen.At(kPlayX + kFaceX, kPlayY + kFaceY), face))
      << set << " Play quarter " << playQuarter + 1 << ": screen "
      << Describe(screen.At(kPlayX + kFaceX, kPlayY + kFaceY)) << ", strip " << Describe(face);
}

TEST(OrbStart, ShowsTheSkinSetThatTheRegistryNames) {
  const struct {
    const char* name;
    std::string seed;
    const char* set;
  } cases[] = {
      {"id0", StandardSeed(0), "day"},
      {"id1", StandardSeed(1), "night"},
      // The subkey is the id in lower-case hexadecimal.
      {"id10", std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:10\n\n" +
                   SkinSetSeed("0", "day") + SkinSetSeed("a", "night"),
       "night"},
      // No CurrentSkinID: skin set 0.
      {"noid", std::string(kVolumeSeed) + SkinSetSeed("0", "day") + SkinSetSeed("1", "night"), "day"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    OrbRun run = RunOrb(dir, c.seed, std::string(kToPlayer) + "shot main\n");
    ASSERT_EQ(run.status, 0);
    ExpectSkinOnScreen(run.Shot("main"), c.set);
    bool titled = false;
    for (const auto& e : run.Kind("window"))
      if (e.Str("op") == "foreground" && e.Str("title") == "ORB") titled = true;
    EXPECT_TRUE(titled) << "the main window is titled ORB and in front";
    EXPECT_TRUE(run.Kind("msgbox").empty());
  }
}

// The journal shows where the skin set came from: the id, then the three paths of that set.
TEST(OrbStart, ReadsItsSkinSetFromTheRegistry) {
  std::string dir = plat::testing::ScratchDir();
  OrbRun run = RunOrb(dir, StandardSeed(1), "idle\n");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> reads;
  for (const auto& e : run.Kind("reg.read"))
    if (e.Str("key").find("Software\\ORB") != std::string::npos)
      reads.push_back(e.Str("key") + " " + e.Str("value") + (e.Bool("found") ? "" : " (missing)"));
  const std::vector<std::string> expected = {
      "HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID",
      "HKEY_CURRENT_USER\\Software\\ORB\\1 MainPath",
      "HKEY_CURRENT_USER\\Software\\ORB\\1 BrowserPath",
      "HKEY_CURRENT_USER\\Software\\ORB\\1 MTPPath",
  };
  ASSERT_GE(reads.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(reads.begin(), reads.begin() + 4), expected);
}

TEST(OrbStart, SilencesScreenTapsOnlyWhenTheyAreOn) {
  const struct {
    const char* screen;
    bool written;
  } cases[] = {{"dword:2", true}, {"dword:5", true}, {"dword:0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    std::string seed = std::string("[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = ") + c.screen + "\n\n" +
                       "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" + SkinSetSeed("0", "day");
    OrbRun run = RunOrb(plat::testing::ScratchDir(std::string("/screen") + (c.screen + 6)), seed, "wait 100\n");
    ASSERT_EQ(run.status, 0);
    int writes = 0;
    for (const auto& e : run.Kind("reg.write")) {
      if (e.Str("value") != "Screen") continue;
      ++writes;
      EXPECT_EQ(e.Str("key"), "HKEY_CURRENT_USER\\ControlPanel\\Volume");
      EXPECT_EQ(e.Str("type"), "REG_DWORD");
      EXPECT_EQ(e.Int("data"), 0);
    }
    EXPECT_EQ(writes, c.written ? 1 : 0);
  }
}

TEST(OrbMainWindow, HeldPlayShowsItsPressedPictureAndClicks) {
  std::string dir = plat::testing::ScratchDir();
  OrbRun run = RunOrb(dir, StandardSeed(0),
                   std::string(kToPlayer) +
                   "down 240 233\nwait 50\nshot held\n"
                   "up 240 233\nwait 50\nshot released\n");
  ASSERT_EQ(run.status, 0);
  ExpectSkinOnScreen(run.Shot("held"), "day", 1);
  ExpectSkinOnScreen(run.Shot("released"), "day", 0);
  auto sounds = run.Kind("sound");
  ASSERT_EQ(sounds.size(), 1u) << "one click for one press";
  EXPECT_EQ(sounds[0].Str("name"), "#138");
}

TEST(OrbMainWindow, StartsWithPauseHiddenAndStopDisabled) {
  std::string dir = plat::testing::ScratchDir();
  OrbRun run = RunOrb(dir, StandardSeed(0), std::string(kToPlayer) + "shot main\n");
  ASSERT_EQ(run.status, 0);
  Picture screen = ReadPng(run.Shot("main"));
  Picture play = ReadBmp(SkinFile("day", "orb_play.bmp"));
  Picture stop = ReadBmp(SkinFile("day", "orb_stop.bmp"));
  ASSERT_TRUE(screen.ok() && play.ok() && stop.ok());
  // Play, not Pause, in the shared place: the play triangle's middle is icon-coloured.
  EXPECT_TRUE(Near(screen.At(kPlayX + 40, kPlayY + 30), play.At(40, 30)));
  // Stop shows its disabled (third) picture.
  const int stopX = 292, stopY = 203, q = stop.width / 4;
  EXPECT_TRUE(Near(screen.At(stopX + 40, stopY + 30), stop.At(2 * q + 40, 30)))
      << Describe(screen.At(stopX + 40, stopY + 30)) << " vs " << Describe(stop.At(2 * q + 40, 30));
}

TEST(OrbSkinChange, TheShellsSkinSwitchRedrawsInTheNewSet) {
  std::string dir = plat::testing::ScratchDir();
  OrbRun run = RunOrb(dir, StandardSeed(0),
                   std::string(kToPlayer) + "shot day\n"
                   "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 1\n"
                   "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot night\n"
                   "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 0\n"
                   "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot day-again\n");
  ASSERT_EQ(run.status, 0);
  ExpectSkinOnScreen(run.Shot("day"), "day");
  ExpectSkinOnScreen(run.Shot("night"), "night");
  ExpectSkinOnScreen(run.Shot("day-again"), "day");
  EXPECT_TRUE(run.Kind("msgbox").empty());
}

TEST(OrbSkinChange, TheSameIdChangesNothing) {
  std::string dir = plat::testing::ScratchDir();
  // The paths of set 0 now name the night pictures, but the id stays 0: nothing reloads.
  OrbRun run = RunOrb(dir, StandardSeed(0),
                   "wait 500\n"
                   "reg set HKEY_CURRENT_USER\\Software\\ORB\\0 MainPath sz "
                   "\"\\ResidentFlash\\ORB\\skins\\night\\orb_main_Skin.xml\"\n"
                   "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot after\n");
  ASSERT_EQ(run.status, 0);
  ExpectSkinOnScreen(run.Shot("after"), "day");
}

TEST(OrbSkinChange, AMissingNewSkinIsReportedAndTheOldLookStays) {
  std::string dir = plat::testing::ScratchDir();
  std::string seed = StandardSeed(0) + "[HKEY_CURRENT_USER\\Software\\ORB\\2]\nMainPath = sz:\"\\\\nowhere.xml\"\n";
  OrbRun run = RunOrb(dir, seed,
                   "wait 500\n"
                   "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 2\n"
                   "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot after\n");
  ASSERT_EQ(run.status, 0);
  bool reported = false;
  for (const auto& e : run.Kind("msgbox"))
    if (e.Str("text") == "ChangeMainSkinPackage Failed") reported = true;
  EXPECT_TRUE(reported);
  ExpectSkinOnScreen(run.Shot("after"), "day");
}

// A skin set that is not there brings up a box for each window, the first held on
// screen; the card goes in beneath it, so the title changes to the card's list while the
// main window is disabled. Once Enter answers the box (the others take their default at
// once), the title strip names the list and shows the clock, as after the card alone.
TEST(OrbSkinChange, TheTitleAndClockShowWhatChangedBeneathABox) {
  const std::string boxed = "answer hold\nreg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 5\n"
                            "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot box\ncard insert\nwait 800\n"
                            "key VK_RETURN\nwait 300\nshot answered\n";
  const std::string alone = "wait 300\ncard insert\nwait 800\nwait 300\nshot answered\n";
  OrbRun run = RunOrb(MusicDevice("title-box"), MusicSeed(4), boxed);
  OrbRun reference = RunOrb(MusicDevice("title-alone"), MusicSeed(4), alone);
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(reference.status, 0);

  // The key answered the held box, after the card went in beneath it.
  std::vector<std::string> boxes;
  for (const auto& e : run.Kind("msgbox")) boxes.push_back(e.Str("text"));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0], "ChangeBrowserSkinPackage Failed");
  long inserted = -1, pressed = -1, answered = -1;
  for (size_t i = 0; i < run.journal.size(); ++i) {
    const auto& e = run.journal[i];
    if (inserted < 0 && e.kind == "card" && e.Str("op") == "insert") inserted = static_cast<long>(i);
    if (pressed < 0 && e.kind == "script" && e.Str("command") == "key VK_RETURN") pressed = static_cast<long>(i);
    if (answered < 0 && e.kind == "msgbox") answered = static_cast<long>(i);
  }
  ASSERT_GE(inserted, 0);
  EXPECT_GT(pressed, inserted);
  EXPECT_GT(answered, pressed);

  Picture box = ReadPng(run.Shot("box")), shot = ReadPng(run.Shot("answered")),
          expected = ReadPng(reference.Shot("answered")), background = ReadBmp(SkinFile("day", "orb_main_bg.bmp"));
  ASSERT_TRUE(box.ok() && shot.ok() && expected.ok() && background.ok());
  // The main skin's title and clock labels.
  const struct {
    const char* what;
    int left, top, right, bottom;
  } labels[] = {{"title", 70, 5, 410, 35}, {"clock", 410, 8, 472, 32}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.what);
    // After the card alone each label draws its text on the strip; after the box, the
    // same text.
    EXPECT_GT(Changed(expected, background, l.left, l.top, l.right, l.bottom), 20);
    EXPECT_EQ(Changed(shot, expected, l.left, l.top, l.right, l.bottom), 0);
  }
  EXPECT_GT(Changed(box, expected, 70, 5, 410, 35), 20) << "the title named the store's list before the card";
}

// The demo library's device with both skin sets, starting in set `id`.
std::string MusicSeedInSet(int id) {
  return MusicSeed(4) + SkinSetSeed("1", "night") +
         "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:" + std::to_string(id) + "\n\n";
}

// The shell switches the skin set while the browser is shown. Its title strip goes on
// showing what it showed for the list, in the new set: the store's media-status text, the
// category's title on the card's top list, the name a list was opened from below one. So
// it does after the list changes, after the player and the browser again, and after the
// switch back. Each shot is compared with a run that started in that set and never
// switched.
TEST(OrbSkinChange, TheBrowsersTitleStripStaysThroughASwitchAndBack) {
  const std::string toNight =
      "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 1\npost ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\n";
  const std::string toDay =
      "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 0\npost ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\n";
  // Escape is the browser's Back (on a top list it shows the player) and then the
  // player's list button.
  const std::string playerAndBack = "key VK_ESCAPE\nwait 300\nkey VK_ESCAPE\nwait 300\n";
  const std::string card = "card insert\nwait 800\n";
  const std::string artists = "tap 55 101\nwait 300\n", firstRow = "tap 240 72\nwait 300\n";
  const struct {
    const char* name;
    std::string before;  // the browser's list before the switch
    std::string then;    // after the switch
  } cases[] = {
      {"store", "", playerAndBack},
      {"store-artists", "", artists},
      {"card", card, playerAndBack},
      {"card-artists", card, artists},
      {"card-artist", card + artists + firstRow, "key VK_ESCAPE\nwait 300\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = "wait 500\n" + c.before;
    const std::string plain = start + "shot switched\n" + c.then + "shot then\n";
    OrbRun day = RunOrb(MusicDevice(std::string(c.name) + "-day"), MusicSeedInSet(0), plain);
    OrbRun night = RunOrb(MusicDevice(std::string(c.name) + "-night"), MusicSeedInSet(1), plain);
    OrbRun run = RunOrb(MusicDevice(std::string(c.name) + "-switched"), MusicSeedInSet(0),
                        start + toNight + "shot switched\n" + c.then + "shot then\n" + toDay + "shot back\n");
    ASSERT_EQ(day.status, 0);
    ASSERT_EQ(night.status, 0);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.Kind("msgbox").empty());
    const struct {
      const char* what;
      Picture shot, expected;
      const char* set;
    } shots[] = {
        {"switched to night", ReadPng(run.Shot("switched")), ReadPng(night.Shot("switched")), "night"},
        {"then, by night", ReadPng(run.Shot("then")), ReadPng(night.Shot("then")), "night"},
        {"back to day", ReadPng(run.Shot("back")), ReadPng(day.Shot("then")), "day"},
    };
    for (const auto& s : shots) {
      SCOPED_TRACE(s.what);
      Picture background = ReadBmp(SkinFile(s.set, "orb_main_bg.bmp"));
      ASSERT_TRUE(s.shot.ok() && s.expected.ok() && background.ok());
      // The strip holds a text in the run that never switched, and the same one here.
      EXPECT_GT(Changed(s.expected, background, 70, 5, 410, 35), 200);
      EXPECT_EQ(Changed(s.shot, s.expected, 70, 5, 410, 35), 0);
    }
  }
}

TEST(OrbStart, PopupSkinsThatDoNotLoadAreReportedAndThePlayerGoesOn) {
  std::string seed = std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB\\0]\nMainPath = sz:\"" +
                     "\\\\ResidentFlash\\\\ORB\\\\skins\\\\day\\\\orb_main_Skin.xml\"\n";
  OrbRun run = RunOrb(plat::testing::ScratchDir(), seed, std::string(kToPlayer) + "shot main\n");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> texts;
  for (const auto& e : run.Kind("msgbox")) texts.push_back(e.Str("text"));
  EXPECT_EQ(texts, (std::vector<std::string>{"LoadBrowserSkinPackage Failed", "LoadMTPSkinPackage Failed"}));
  ExpectSkinOnScreen(run.Shot("main"), "day");
}

// The box, then the end of a program that failed: status 1, exit code 1.
TEST(OrbStart, AMainSkinThatDoesNotLoadEndsTheProgram) {
  const struct {
    const char* name;
    std::string seed;
    bool emptyFolder = false;  // no program folder, no registry: as a person might first try it
  } cases[] = {
      {"empty-folder", "", true},
      {"no-path", std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
                      SkinSetSeed("0", "day", false)},
      {"no-file",
       std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB\\0]\nMainPath = sz:\"\\\\gone\\\\x.xml\"\n"},
      {"no-key", std::string(kVolumeSeed)},
      // A path longer than the window's buffer reads as empty, never past it.
      {"too-long", std::string(kVolumeSeed) + "[HKEY_CURRENT_USER\\Software\\ORB\\0]\nMainPath = sz:\"\\\\" +
                       std::string(600, 'a') + ".xml\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    if (c.emptyFolder) fs::create_directories(dir + "/device");
    OrbRun run = RunOrb(dir, c.seed, "wait 500\nshot after\n");
    EXPECT_EQ(run.status, 1);
    auto boxes = run.Kind("msgbox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Str("text"), "LoadMainSkinPackage Failed");
    EXPECT_EQ(boxes[0].Str("caption"), "ORB");
    auto exits = run.Kind("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].Int("code"), 1);
    auto at = [&run](const std::string& kind) {
      for (size_t i = 0; i < run.journal.size(); ++i)
        if (run.journal[i].kind == kind) return i;
      return run.journal.size();
    };
    EXPECT_GT(at("exit"), at("msgbox")) << "the end comes after the box";
    for (const auto& e : run.Kind("window"))
      EXPECT_FALSE(e.Str("op") == "show" && e.Str("title") == "ORB") << "no player window";
    EXPECT_TRUE(run.Kind("shot").empty()) << "the process ended before the script went on";
  }
}

}  // namespace

namespace {

// Two ORB processes on one device, in real time: the second finds the first by its
// window title, brings it to the front and ends without a window of its own.
TEST(OrbStart, ASecondProcessRaisesTheFirstAndEnds) {
  std::string dir = plat::testing::ScratchDir();
  MakeDevice(dir);
  std::ofstream(dir + "/seed.txt") << StandardSeed(0);
  // The first runs until the test has seen what it needs (then it is ended).
  std::ofstream(dir + "/first.txt") << "wait 600000\n";
  std::string orb = "exec " + std::string(ORB_PATH) + " --device " + dir + "/device --seed " + dir + "/seed.txt";
  const pid_t first =
      plat::testing::Spawn(orb + " --journal " + dir + "/first.jsonl --script " + dir + "/first.txt 2>/dev/null");

  // Wait (in real time) until the first one is up: the runner starts its script then.
  auto isUp = [&] {
    for (const auto& e : plat::Journal::ParseFile(dir + "/first.jsonl"))
      if (e.kind == "script") return true;
    return false;
  };
  ASSERT_TRUE(plat::testing::Eventually(isUp));
  auto foregrounds = [&] {
    int n = 0;
    for (const auto& e : plat::Journal::ParseFile(dir + "/first.jsonl"))
      if (e.kind == "window" && e.Str("op") == "foreground" && e.Str("title") == "ORB") ++n;
    return n;
  };
  int before = foregrounds();

  EXPECT_EQ(plat::testing::WaitFor(plat::testing::Spawn(orb + " --journal " + dir + "/second.jsonl 2>/dev/null")), 0);
  for (const auto& e : plat::Journal::ParseFile(dir + "/second.jsonl")) {
    // (The runner's own stand-in shell is on every device.)
    EXPECT_FALSE(e.kind == "window" && e.Str("op") == "create" && e.Str("class") != "TesselShell") << e.line;
    EXPECT_NE(e.kind, "reg.write") << "the second start changes nothing: " << e.line;
  }
  EXPECT_TRUE(plat::testing::Eventually([&] { return foregrounds() > before; }))
      << "the first ORB was brought to the front";
  plat::testing::End(first);
}

}  // namespace
