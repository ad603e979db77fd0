// ORB's hardware keys: the key table that the generated skin sets give the loader, and the
// player driven by keys alone on the demo library (runner script on virtual time; the
// journal shows what played, the screenshots what the user saw).
#include <gtest/gtest.h>

#include <sstream>

#include "orb_test_util.h"
#include "skin_package.h"
#include "testing/device_test.h"
#include "testing/held_key.h"
// Last: Xlib's names would clash with the headers above.
#include <X11/keysym.h>

namespace {

using namespace orbtest;

// The device's hardware keys, in the order of the skins' key table.
const KeyCommand kDeviceKeys[] = {
    {13, KEYCMD_ENTER},     {179, KEYCMD_PLAY_PAUSE}, {178, KEYCMD_STOP},      {176, KEYCMD_NEXT_SONG},
    {177, KEYCMD_PREV_SONG}, {39, KEYCMD_FORWARD},     {37, KEYCMD_BACKWARD},   {27, KEYCMD_BACK},
    {38, KEYCMD_UP},        {40, KEYCMD_DOWN},        {33, KEYCMD_PAGE_UP},    {34, KEYCMD_PAGE_DOWN},
};

// The generated skin sets, copied into a device's program folder.
class GeneratedKeyTable : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetKeyCommandTable();
    fs::create_directories(HostPath("ResidentFlash/ORB"));
    fs::copy(std::string(ORB_PROGRAM_DIR) + "/skins", HostPath("ResidentFlash/ORB/skins"),
             fs::copy_options::recursive);
  }
  void TearDown() override {
    ResetKeyCommandTable();
    DeviceTest::TearDown();
  }
  static std::u16string Path(const std::string& set, const std::string& file) {
    return plat::FromUtf8("\\ResidentFlash\\ORB\\skins\\" + set + "\\" + file);
  }
  void ExpectDeviceKeys() const {
    ASSERT_EQ(g_nKeyCommandCount, KEY_COMMAND_SLOTS);
    for (int i = 0; i < KEY_COMMAND_SLOTS; ++i) {
      EXPECT_EQ(g_KeyCommandTable[i].key, kDeviceKeys[i].key) << "slot " << i;
      EXPECT_EQ(g_KeyCommandTable[i].command, kDeviceKeys[i].command) << "slot " << i;
    }
  }
};

CSkinKeyMapElement* KeyMapOf(const CSkinPackage& package) {
  CSkinKeyMapElement* found = nullptr;
  POSITION pos = package.m_mapElements.GetStartPosition();
  while (pos) {
    void* key = nullptr;
    void* value = nullptr;
    package.m_mapElements.GetNextAssoc(pos, key, value);
    auto* e = static_cast<CSkinElement*>(value);
    if (e->GetType() == SKIN_ELEMENT_KEYMAP) {
      EXPECT_EQ(found, nullptr) << "one key map";
      found = static_cast<CSkinKeyMapElement*>(e);
    }
  }
  return found;
}

// Each set's main description fills the whole table with the device's keys and carries
// the same keys as its key map; the browser and MTP descriptions, and a change to the
// other set, leave the table as it is.
TEST_F(GeneratedKeyTable, EachSetMapsTheDeviceKeysToTheTwelveCommands) {
  for (const char* set : {"day", "night"}) {
    SCOPED_TRACE(set);
    ResetKeyCommandTable();
    CSkinPackage package;
    ASSERT_TRUE(CSkinLoader().Load(&package, Path(set, "orb_main_Skin.xml").c_str()));
    ExpectDeviceKeys();

    CSkinKeyMapElement* map = KeyMapOf(package);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->m_mapKeys.GetCount(), KEY_COMMAND_SLOTS);
    for (const KeyCommand& k : kDeviceKeys) {
      int command = 0;
      EXPECT_TRUE(map->m_mapKeys.Lookup(static_cast<int>(k.key), command)) << k.key;
      EXPECT_EQ(static_cast<DWORD>(command), k.command) << k.key;
    }

    for (const char* other : {"day", "night"})
      for (const char* file : {"orb_browser_Skin.xml", "orb_mtp_Skin.xml", "orb_main_Skin.xml"}) {
        package.Clear();
        ASSERT_TRUE(CSkinLoader().Load(&package, Path(other, file).c_str())) << other << " " << file;
      }
    ExpectDeviceKeys();
  }
}

// ---- Keys alone ---------------------------------------------------------------------------

const char kBorealis[] = "\\DataStorage\\Music\\Aurora Lane\\Northern Lights\\01 Borealis.mp3";

// When the script's marked lines ran (the line after "# MARK"), and the media
// operations between two times.
struct Marks {
  const OrbRun& run;
  const std::string& script;
  long At(const std::string& marker) const {
    int line = 1;
    size_t at = script.find("# " + marker + "\n");
    EXPECT_NE(at, std::string::npos) << marker;
    for (size_t i = 0; i < at && i < script.size(); ++i)
      if (script[i] == '\n') ++line;
    for (const auto& e : run.journal)
      if (e.kind == "script" && static_cast<int>(e.Int("line")) == line + 1) return static_cast<long>(e.t);
    ADD_FAILURE() << "no script line after " << marker;
    return -1;
  }
  // "op path" of every media entry in [from, to).
  std::vector<std::string> Media(long from, long to) const {
    std::vector<std::string> out;
    for (const auto& e : run.Kind("media"))
      if (static_cast<long>(e.t) >= from && static_cast<long>(e.t) < to) out.push_back(e.Str("op") + " " + e.Str("path"));
    return out;
  }
};

bool Has(const std::vector<std::string>& ops, const std::string& op) {
  for (const auto& o : ops)
    if (o.rfind(op, 0) == 0) return true;
  return false;
}

// The player's list button (the one that opens the browser) with its normal face.
bool ShowsListButton(const Picture& shot) { return ShowsButton(shot, "day", "orb_list.bmp", 16, 203); }

// The list's rows on the screen (day skin): four rows of 46 pixels from y 49, x 114 to 440.
const int kListLeft = 120, kListRight = 430, kRowTop = 49, kRowHeight = 46;
int RowTop(int row) { return kRowTop + row * kRowHeight; }

TEST(OrbKeys, TheDeviceKeysBrowseAndPlayWithoutATouch) {
  std::string dir = MusicDevice("keys");
  const std::string script =
      "wait 500\nshot start\n"
      // The browser is open at start on the songs; Escape is its Back and closes it, and on
      // the player it works the list button, which opens the browser again.
      "# close\nkey VK_ESCAPE\nwait 300\nshot closed\n"
      "# open\nkey VK_ESCAPE\nwait 300\nshot opened\n"
      "# page-down\nkey VK_NEXT\nwait 200\nshot page-down\n"
      "# page-up\nkey VK_PRIOR\nwait 200\nshot page-up\n"
      "# down\nkey VK_DOWN\nwait 200\nshot down\n"
      // Return taps the selected row: the second song plays and the player comes back.
      "# enter\nkey VK_RETURN\nwait 500\nshot playing\n"
      // On the player the volume keys find the volume slider hidden and change nothing.
      "# volume\nkey VK_UP\nwait 100\nkey VK_DOWN\nwait 100\nshot volume\n"
      // The media keys and the seek keys are not the player window's.
      "# media\nkey VK_MEDIA_PLAY_PAUSE\nwait 100\nkey VK_MEDIA_NEXT_TRACK\nwait 100\n"
      "key VK_MEDIA_PREV_TRACK\nwait 100\nkey VK_RIGHT\nwait 100\nkey VK_LEFT\nwait 100\n"
      "key VK_MEDIA_STOP\nwait 100\nshot media\n"
      "# end\nkey VK_ESCAPE\nwait 300\nshot browser-again\n";
  OrbRun run = RunOrb(dir, MusicSeed(4), script);
  ASSERT_EQ(run.status, 0) << dir;
  EXPECT_TRUE(run.Kind("msgbox").empty());
  Marks marks{run, script};

  Picture start = ReadPng(run.Shot("start")), closed = ReadPng(run.Shot("closed")),
          opened = ReadPng(run.Shot("opened")), down = ReadPng(run.Shot("down")),
          pageDown = ReadPng(run.Shot("page-down")), pageUp = ReadPng(run.Shot("page-up")),
          playing = ReadPng(run.Shot("playing")), volume = ReadPng(run.Shot("volume")),
          media = ReadPng(run.Shot("media")), again = ReadPng(run.Shot("browser-again"));
  for (const Picture* p : {&start, &closed, &opened, &down, &pageDown, &pageUp, &playing, &volume, &media, &again})
    ASSERT_TRUE(p->ok());
  // Escape is the browser's Back and closes it; on the player it opens the browser again
  // as it was.
  EXPECT_FALSE(ShowsListButton(start));
  EXPECT_TRUE(ShowsListButton(closed));
  EXPECT_GT(Changed(start, closed, kListLeft, RowTop(0), kListRight, RowTop(4)), 5000);
  EXPECT_EQ(Changed(start, opened, 0, 0, 480, 272), 0) << "the second Escape opens the browser as it was";

  // Page Down turns to the next page and Page Up back to the first, selection on top.
  EXPECT_GT(Changed(opened, pageDown, kListLeft, RowTop(0), kListRight, RowTop(4)), 2000);
  EXPECT_EQ(Changed(opened, pageUp, 0, 0, 480, 272), 0);
  // Down moves the selection from the first row to the second; the rows below stay.
  EXPECT_GT(Changed(pageUp, down, kListLeft, RowTop(0), kListRight, RowTop(1)), 1000);
  EXPECT_GT(Changed(pageUp, down, kListLeft, RowTop(1), kListRight, RowTop(2)), 1000);
  EXPECT_EQ(Changed(pageUp, down, kListLeft, RowTop(2), kListRight, RowTop(4)), 0);

  // Return plays the selected song, and the player is in front with it.
  const long enter = marks.At("enter"), volumeKeys = marks.At("volume"), mediaKeys = marks.At("media"),
             end = marks.At("end");
  std::vector<std::string> played = marks.Media(enter, volumeKeys);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), std::string("open ") + kBorealis);
  EXPECT_TRUE(Has(played, std::string("run ") + kBorealis));
  EXPECT_TRUE(ShowsListButton(playing)) << "the browser is gone";
  EXPECT_GT(Changed(playing, closed, 156, 60, 462, 90), 100) << "the song's title changed";
  EXPECT_TRUE(marks.Media(marks.At("close"), enter).empty()) << "browsing plays nothing";

  // The volume keys reach the player, whose volume slider is hidden: no volume change.
  EXPECT_FALSE(Has(marks.Media(volumeKeys, end), "volume"));
  // The media keys and the seek keys leave the song playing where it is.
  for (const char* op : {"pause", "stop", "open", "seek"})
    EXPECT_FALSE(Has(marks.Media(mediaKeys, end), op)) << op;
  EXPECT_EQ(Changed(volume, media, 0, 0, 480, 150), 0) << "the song stays on the screen";

  // Escape on the player opens the browser again.
  EXPECT_GT(Changed(media, again, kListLeft, RowTop(0), kListRight, RowTop(4)), 5000);
}

// On the player window only Escape, Up and Down are keys: after a tap on its buttons has
// left one of them with the focus, Enter and Space press nothing, whether the song plays,
// is paused or stopped (Enter after Stop used to start the song again).
TEST(OrbKeys, EnterOnThePlayerChangesNothingPlayingPausedOrStopped) {
  const char kPlayPause[] = "tap 240 233\nwait 300\n", kStop[] = "tap 332 233\nwait 300\n";
  const struct {
    const char* state;
    std::string taps;
    const char* lastOp;  // the media layer's last operation before the keys
  } cases[] = {
      {"playing", std::string(kPlayPause) + kPlayPause, "run"},
      {"paused", kPlayPause, "pause"},
      {"stopped", kStop, "stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    std::string dir = MusicDevice(std::string("enter-") + c.state);
    // The first row plays and the player comes back; the taps bring the state.
    const std::string script = "wait 500\ntap 240 72\nwait 800\n" + c.taps +
                               "shot before\n# keys\nkey VK_RETURN\nwait 200\nkey VK_SPACE\nwait 200\n"
                               "shot after\n# end\nquit\n";
    OrbRun run = RunOrb(dir, MusicSeed(4), script);
    ASSERT_EQ(run.status, 0) << dir;
    Marks marks{run, script};
    const long keys = marks.At("keys"), end = marks.At("end");
    std::string lastOp;
    for (const std::string& op : marks.Media(0, keys))
      if (op.rfind("volume ", 0) != 0) lastOp = op.substr(0, op.find(' '));
    EXPECT_EQ(lastOp, c.lastOp);
    EXPECT_EQ(marks.Media(keys, end), std::vector<std::string>{});
    // The buttons show the same state after the keys.
    Picture shotBefore = ReadPng(run.Shot("before")), shotAfter = ReadPng(run.Shot("after"));
    ASSERT_TRUE(shotBefore.ok() && shotAfter.ok());
    EXPECT_EQ(Changed(shotBefore, shotAfter, 0, 195, 480, 272), 0);
  }
}

// ---- A release whose press went elsewhere ---------------------------------------------------

const char kPineNeedles[] = "\\SDMMC\\Music\\Benny Oak\\Card Tracks\\01 Pine Needles.mp3";
const char kAcornSong[] = "\\DataStorage\\Music\\Benny Oak\\Timber\\01 Acorn Song.mp3";

// A switch to a skin set that is not there: a box for each window, the first one held.
const char kFailingSwitch[] =
    "answer hold\nreg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 5\n"
    "post ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\n";

// A key that went elsewhere left the browser as it was: no song opened or ran from `from`
// to `to`, and the browser is in front, its "after" shot that of the reference run.
void ExpectNothingStartedBeneath(const OrbRun& run, const OrbRun& reference, const Marks& marks, long from, long to) {
  std::vector<std::string> started;
  for (const std::string& op : marks.Media(from, to))
    if (op.rfind("open ", 0) == 0 || op.rfind("run ", 0) == 0) started.push_back(op);
  EXPECT_EQ(started, std::vector<std::string>{});
  Picture after = ReadPng(run.Shot("after")), expected = ReadPng(reference.Shot("after"));
  ASSERT_TRUE(after.ok() && expected.ok());
  EXPECT_FALSE(ShowsListButton(after)) << "the browser is in front";
  EXPECT_EQ(Changed(after, expected, 0, 0, 480, 272), 0);
}

// Enter on the browser taps the selected row, but only with a release whose press the
// browser took: the release of an Enter that answered a box (or went to the player
// window) starts nothing, and the browser stays as it would be without the key. Enter
// pressed on the browser alone then plays the selected row.
TEST(OrbKeys, AnEnterReleasedOnTheBrowserAfterItsPressWentElsewhereTapsNothing) {
  const std::string holdEnterThroughABox =
      std::string("key VK_RETURN down\nwait 100\n") + kFailingSwitch + "key VK_RETURN up\nwait 100\n";
  const struct {
    const char* name;
    std::string stray;      // ends with the release whose press went elsewhere
    std::string reference;  // the same screen without the stray key
    const char* alone;      // what Enter on the browser plays afterwards
  } cases[] = {
      // Enter plays a song; a box comes up and the card goes in beneath it, and Enter
      // answers the box over the card's list.
      {"box-over-card",
       std::string("key VK_RETURN\nwait 800\n") + kFailingSwitch + "card insert\nwait 800\nkey VK_RETURN\n",
       "key VK_RETURN\nwait 800\ncard insert\nwait 800\n", kPineNeedles},
      // Enter held on the browser as a box comes up: its release goes to the box, and the
      // next Enter answers the box.
      {"held-through-box", holdEnterThroughABox + "key VK_RETURN\n", "", kAcornSong},
      // Enter held as Escape closes the browser; pressed again on the player, where it
      // does nothing, and released once Escape opened the browser again.
      {"pressed-on-player",
       "key VK_RETURN down\nwait 100\nkey VK_ESCAPE\nwait 300\nkey VK_RETURN up\nwait 100\n"
       "key VK_RETURN down\nwait 100\nkey VK_ESCAPE\nwait 300\nkey VK_RETURN up\n",
       "key VK_ESCAPE\nwait 300\nkey VK_ESCAPE\nwait 300\n", kAcornSong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script =
        "wait 500\n" + c.stray + "# stray\nwait 300\nshot after\n" + "# alone\nkey VK_RETURN\nwait 800\n# end\nquit\n";
    OrbRun run = RunOrb(MusicDevice(std::string(c.name)), MusicSeed(4), script);
    OrbRun reference = RunOrb(MusicDevice(std::string(c.name) + "-reference"), MusicSeed(4),
                              "wait 500\n" + c.reference + "wait 300\nshot after\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(reference.status, 0);
    Marks marks{run, script};
    const long stray = marks.At("stray"), alone = marks.At("alone"), end = marks.At("end");

    // Nothing starts after the stray release; the browser shows what it showed.
    ExpectNothingStartedBeneath(run, reference, marks, stray, alone);

    // Enter on the browser alone plays the selected row.
    EXPECT_TRUE(Has(marks.Media(alone, end), std::string("run ") + c.alone));
  }
}

// An Enter pressed on the browser, which shows an artist's songs, and held as a skin
// switch fails with three boxes over it: the boxes come up under the held key and take
// none of its repeats nor its release; each waits on screen for a fresh press, which
// answers it at once. Nothing starts beneath them, and the screen is then that of the
// boxes answered without the key. The same Enter held on the browser afterwards plays
// the selected row, as a tap of Enter does. Held as a script's lines give it and as the
// desktop window gives it, however the X server repeats it.
TEST(OrbKeys, BoxesThatComeUpUnderAHeldEnterWaitForAFreshPressEach) {
  auto window = [](unsigned long holdMs, bool detectable) {
    return plat::testing::WindowKeyScript(plat::testing::HeldKeyEvents(36, XK_Return, 0, holdMs, detectable));
  };
  const struct {
    const char* how;
    std::string held;  // press, repeats and release
  } cases[] = {
      {"script",
       "key 13 down\nwait 700\nkey 13 down\nwait 40\nkey 13 down\nwait 40\nkey 13 down\nwait 40\n"
       "key 13 down\nwait 40\nkey 13 up\n"},
      {"window, 0.9 s, repeats as presses", window(900, true)},
      {"window, 1.5 s, repeats as release and press", window(1500, false)},
  };
  const int kBoxes = 3;
  // Artists, then Enter: the first artist's songs, the first selected.
  const std::string before = "wait 500\ntap 55 101\nwait 300\nkey VK_RETURN\nwait 300\n";
  std::string boxesUp;
  for (int i = 0; i < kBoxes; ++i) boxesUp += "answer hold\n";
  boxesUp +=
      "reg set HKEY_CURRENT_USER\\Software\\ORB CurrentSkinID dword 5\npost ORB WM_TESSEL_SET_SKIN 0 0\nwait 300\n";
  std::string answered = before + boxesUp;
  for (int i = 0; i < kBoxes; ++i) answered += "answer IDOK\nwait 100\n";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The key's press goes to the browser (the shell's message, posted, would come to the
    // program before it); the boxes come up before its first repeat.
    const size_t press = c.held.find('\n') + 1;
    std::string script = before + "# held\n" + c.held.substr(0, press) + "idle\n" + boxesUp + c.held.substr(press) +
                         "# released\nwait 300\nshot held\n";
    for (int i = 0; i < kBoxes; ++i) script += "# fresh" + std::to_string(i) + "\nkey VK_RETURN\nwait 300\n";
    script += "shot after\n# alone\n" + c.held + "wait 800\n# end\nquit\n";
    const std::string name = "enter-held-under-boxes" + std::to_string(n++);
    OrbRun run = RunOrb(MusicDevice(name), MusicSeed(4), script);
    OrbRun reference = RunOrb(MusicDevice(name + "-reference"), MusicSeed(4), answered + "wait 300\nshot after\n");
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(reference.status, 0);
    Marks marks{run, script};
    const long held = marks.At("held"), alone = marks.At("alone"), end = marks.At("end");

    // Each box was answered by a fresh press of its own, none by the held key.
    const auto boxes = run.Kind("msgbox");
    ASSERT_EQ(boxes.size(), static_cast<size_t>(kBoxes));
    for (int i = 0; i < kBoxes; ++i) {
      const long fresh = marks.At("fresh" + std::to_string(i));
      const long next = i + 1 < kBoxes ? marks.At("fresh" + std::to_string(i + 1)) : alone;
      EXPECT_EQ(boxes[i].Int("answer"), 1) << boxes[i].Str("text") << ": IDOK";
      EXPECT_GE(static_cast<long>(boxes[i].t), fresh) << i;
      EXPECT_LT(static_cast<long>(boxes[i].t), next) << i;
    }
    // Once the key was released, a box was still on the screen over the browser.
    Picture shotHeld = ReadPng(run.Shot("held")), expected = ReadPng(reference.Shot("after"));
    ASSERT_TRUE(shotHeld.ok() && expected.ok());
    EXPECT_GT(Changed(shotHeld, expected, 0, 0, 480, 272), 2000) << "a box waits";
    // Nothing started under the held key; the browser shows what the answered boxes left.
    ExpectNothingStartedBeneath(run, reference, marks, held, alone);

    // Held on the browser, Enter plays the selected row.
    EXPECT_TRUE(Has(marks.Media(alone, end), std::string("run ") + kBorealis));
  }
}

// Escape works the player's list button as a finger does, but only a button its own press
// pressed: held by a finger, the button is the finger's, and its release opens the browser.
TEST(OrbKeys, TheBackKeyReleasesOnlyTheButtonItPressed) {
  const std::string script =
      "wait 500\nkey VK_ESCAPE\nwait 300\ndown 40 233\nwait 100\n# key\nkey VK_ESCAPE\nwait 300\nshot key\n"
      "# finger\nup 40 233\nwait 300\nshot finger\n# alone\nkey VK_ESCAPE\nwait 300\nshot closed\n"
      "key VK_ESCAPE\nwait 300\nshot opened\n";
  OrbRun run = RunOrb(MusicDevice("back-held"), MusicSeed(4), script);
  ASSERT_EQ(run.status, 0);
  Picture key = ReadPng(run.Shot("key")), finger = ReadPng(run.Shot("finger")), closed = ReadPng(run.Shot("closed")),
          opened = ReadPng(run.Shot("opened"));
  ASSERT_TRUE(key.ok() && finger.ok() && closed.ok() && opened.ok());
  // The key's release leaves the player in front, the button held.
  EXPECT_EQ(Changed(key, closed, kListLeft, RowTop(0), kListRight, RowTop(4)), 0) << "the player is in front";
  EXPECT_FALSE(ShowsListButton(key)) << "the list button is held";
  // The finger's release opens the browser; then Escape closes it and opens it again.
  EXPECT_FALSE(ShowsListButton(finger));
  EXPECT_GT(Changed(finger, key, kListLeft, RowTop(0), kListRight, RowTop(4)), 5000) << "the browser is open";
  EXPECT_TRUE(ShowsListButton(closed));
  EXPECT_EQ(Changed(finger, opened, 0, 0, 480, 272), 0);
}

// ---- A key held while its button's window changes ---------------------------------------------

// The same steps without the held key: its press, repeats and release left out.
std::string WithoutHeldEscape(const std::string& steps) {
  std::string out, line;
  std::istringstream in(steps);
  while (std::getline(in, line))
    if (line != "key VK_ESCAPE down" && line != "key VK_ESCAPE up") out += line + "\n";
  return out;
}

// A key's press and release are one gesture: when the button that a held key pressed can
// no longer take its release (its window hidden, or another window given the keys), the
// button comes up at once without acting, and neither the key's repeats nor its release
// do anything where they land. Each case's screens, while the key is still held and
// after, are those of the same steps without it; then Escape acts at the first press as
// it does there (the player opens the browser, the browser's top list closes it). A song
// that the steps play is stopped before the screens are compared, so that they do not
// hang on where its position stands.
TEST(OrbKeys, AKeyHeldAcrossAWindowChangeLeavesNoButtonPressed) {
  const char kStop[] = "tap 332 233\nwait 300\n";
  const struct {
    const char* name;
    std::string steps;  // a "shot during" comes while the key is held
  } cases[] = {
      // Escape pressed on the player; the card goes in and opens the browser before the
      // release; a card song then plays and the player comes back.
      {"card-opens-browser",
       "key VK_ESCAPE\nwait 300\nkey VK_ESCAPE down\nwait 100\ncard insert\nwait 800\nkey VK_ESCAPE down\nwait 100\n"
       "shot during\nkey VK_ESCAPE up\nwait 100\nkey VK_RETURN\nwait 800\n" +
           std::string(kStop)},
      // Escape held on the browser while MTP mode comes and goes.
      {"mtp-mode",
       "key VK_ESCAPE down\nwait 100\nevent MTP_ACTIVATED set\nwait 500\nkey VK_ESCAPE down\nwait 100\n"
       "event MTP_DEACTIVATED set\nwait 800\nshot during\nkey VK_ESCAPE up\nwait 100\n"},
      // Escape held on the browser while Enter plays the selected row and hides it.
      {"enter-plays",
       "key VK_ESCAPE down\nwait 100\nkey VK_RETURN\nwait 800\nkey VK_ESCAPE down\nwait 100\nkey VK_ESCAPE up\n"
       "wait 100\n" +
           std::string(kStop)},
  };
  const std::string tail =
      "wait 300\nshot after\nkey VK_ESCAPE\nwait 300\nshot first\nkey VK_ESCAPE\nwait 300\nshot second\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrbRun run = RunOrb(MusicDevice(std::string("held-") + c.name), MusicSeed(4), "wait 500\n" + c.steps + tail);
    OrbRun reference = RunOrb(MusicDevice(std::string("held-") + c.name + "-reference"), MusicSeed(4),
                              "wait 500\n" + WithoutHeldEscape(c.steps) + tail);
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(reference.status, 0);
    EXPECT_TRUE(run.Kind("msgbox").empty());
    for (const char* shot : {"during", "after", "first", "second"}) {
      if (std::string(shot) == "during" && c.steps.find("shot during") == std::string::npos) continue;
      Picture got = ReadPng(run.Shot(shot)), expected = ReadPng(reference.Shot(shot));
      ASSERT_TRUE(got.ok() && expected.ok()) << shot;
      EXPECT_EQ(Changed(got, expected, 0, 0, 480, 272), 0) << shot << ": " << run.Shot(shot);
    }
    // Every step did what it does without the key: the same songs started.
    auto started = [](const OrbRun& r) {
      std::vector<std::string> out;
      for (const auto& e : r.Kind("media"))
        if (e.Str("op") == "run") out.push_back(e.Str("path"));
      return out;
    };
    EXPECT_EQ(started(run), started(reference));
  }
}

}  // namespace
