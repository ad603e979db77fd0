// ORB's main window through the runner, as the shell, outside programs and the hardware
// keys reach it: what the fake shell "Tessel" receives, and what the screen shows.
#include <gtest/gtest.h>

#include "orb_test_util.h"
#include "testing/device_test.h"

namespace {

using namespace orbtest;

std::string Seed() {
  return "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = dword:2\n\n"
         "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
         SkinSetSeed("0", "day");
}

// The day skin of the device folder with a key table: Escape is Back, the arrows Up and
// Down.
void AddKeyMapping(const std::string& dir) {
  std::string path = dir + "/device/ResidentFlash/ORB/skins/day/orb_main_Skin.xml";
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  ASSERT_GE(bytes.size(), 2u);
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  const std::u16string end = u"</player_window>";
  size_t at = text.find(end);
  ASSERT_NE(at, std::u16string::npos);
  text.insert(at, u"<misc id=\"KeyMapping\" ORB_KEY_BACK=\"27\" ORB_KEY_UP=\"38\" ORB_KEY_DOWN=\"40\"/>\n");
  std::string out = bytes.substr(0, 2);
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

std::vector<plat::JournalEntry> Named(const OrbRun& run, const std::string& name) {
  std::vector<plat::JournalEntry> out;
  for (const auto& e : run.Kind("msg"))
    if (e.Str("msg") == name && e.Str("from") == "ORB") out.push_back(e);
  return out;
}

// Whether the player's own screen is showing: its Play button and its background, where
// the browser would cover them.
bool PlayerOnScreen(const std::string& shot) {
  Picture screen = ReadPng(shot);
  Picture player = ReadBmp(SkinFile("day", "orb_main_bg.bmp"));
  Picture play = ReadBmp(SkinFile("day", "orb_play.bmp"));
  if (!screen.ok() || !player.ok() || !play.ok()) {
    ADD_FAILURE() << "pictures missing for " << shot;
    return false;
  }
  const int playX = 200, playY = 203;
  bool shown = Near(screen.At(playX + 40, playY + 5), play.At(40, 5)) &&
               Near(screen.At(playX + 40, playY + 30), play.At(40, 30));
  for (const auto& p : {std::pair{240, 44}, std::pair{160, 150}, std::pair{474, 190}})
    shown = shown && Near(screen.At(p.first, p.second), player.At(p.first, p.second));
  return shown;
}

TEST(OrbShellProtocol, TheShellIsAnsweredAndOutsideValuesAreRefused) {
  std::string dir = plat::testing::ScratchDir();
  MakeDevice(dir);
  AddKeyMapping(dir);
  OrbRun run = RunOrb(dir, Seed(),
                      "wait 500\n"
                      // The empty library opens the browser at start; Back (Escape) is then
                      // the browser's and closes it; pressed again on the player, it works
                      // the back button, which opens the browser.
                      "shot start\n"
                      "key VK_ESCAPE\nwait 300\nshot closed\n"
                      "key VK_ESCAPE\nwait 300\nshot opened\n"
                      "key VK_ESCAPE\nwait 300\n"
                      // The shell's commands and questions.
                      "post ORB WM_TESSEL_COMMAND_APP 1 0\n"
                      "post ORB WM_TESSEL_QUERY_CAPTIONING 0 0\n"
                      "post ORB WM_TESSEL_QUERY_CAPTIONING 1 0\n"
                      "post ORB WM_TESSEL_COMMAND_APP 9 0\n"
                      // A caption address from outside is a number, never read.
                      "post ORB 0x610 12345 1\n"
                      "send ORB 0x610 0x7fff00001234 1\n"
                      // Not a volume; accepted without effect; a pause with nothing playing.
                      "post ORB WM_SET_PLAYER_VOLUME 150 150\n"
                      "post ORB WM_SET_PLAYER_VOLUME 0xffffffff 20\n"
                      "post ORB WM_RESTORE_PLAYER_VOLUME 0 0\n"
                      "post ORB 0x60E 1 1\n"
                      "post ORB WM_EXTERNAL_MEDIA_KEY 0 0\n"
                      "post ORB WM_EXTERNAL_PAUSE 2 0\n"
                      "wait 100\n"
                      "post ORB WM_TESSEL_COMMAND_APP 0 0\n"
                      "wait 100\nshot end\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.Kind("msgbox").empty());

  EXPECT_FALSE(PlayerOnScreen(run.Shot("start")));
  EXPECT_TRUE(PlayerOnScreen(run.Shot("closed")));
  EXPECT_FALSE(PlayerOnScreen(run.Shot("opened")));
  EXPECT_TRUE(PlayerOnScreen(run.Shot("end")));

  // Play and stop are each answered by a broadcast; an unknown command is not.
  auto acks = Named(run, "WM_TESSEL_ACK_APP");
  ASSERT_EQ(acks.size(), 2u);
  for (const auto& e : acks) {
    EXPECT_EQ(e.Str("how"), "broadcast");
    EXPECT_EQ(e.Int("wparam"), 1);
    EXPECT_EQ(e.Int("lparam"), 1);
  }
  // The query for the caption gets one, without the playing flag (nothing plays); the
  // outside caption messages send none.
  auto captions = Named(run, "WM_TESSEL_SET_CAPTIONING");
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_EQ(captions[0].Str("to"), "Tessel");
  EXPECT_EQ(captions[0].Int("lparam"), 1);
  auto acked = Named(run, "WM_TESSEL_ACK_CAPTIONING");
  ASSERT_EQ(acked.size(), 1u);
  EXPECT_EQ(acked[0].Int("wparam"), 1);
  EXPECT_EQ(acked[0].Int("lparam"), 1);
  // No volume reached the graph from the refused messages.
  for (const auto& e : run.Kind("media")) EXPECT_NE(e.Str("op"), "volume") << e.Int("value");
}

}  // namespace
