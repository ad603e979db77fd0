// The library browser in the running program: ORB started by the runner on a device
// with a small tagged library, a person tapping categories, names and songs.
#include <gtest/gtest.h>

#include "browser_test_util.h"

namespace {

using namespace brtest;

TEST(BrowserProgram, ATappedSongIsQueuedAndPlayedAndFoundAgain) {
  std::string dir = plat::testing::ScratchDir("/browser-road");
  MakeDevice(dir);
  WriteLibrary(
      [&dir](const std::string& p, const std::string& b) {
        fs::path path = dir + "/device/" + p;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << b;
      },
      "DataStorage");
  const std::string seed = "[HKEY_CURRENT_USER\\ControlPanel\\Volume]\nScreen = dword:2\n\n"
                           "[HKEY_CURRENT_USER\\Software\\ORB]\nCurrentSkinID = dword:0\n\n" +
                           SkinSetSeed("0", "day");
  const std::string script =
      "wait 500\n"
      "shot songs\n"        // the first build opens the browser on the song list
      "tap 55 102\n"        // Artist
      "shot artists\n"
      "tap 270 72\n"        // Blue
      "shot blue\n"
      "tap 270 118\n"       // Breeze: the browser hides and the song plays
      "wait 200\n"
      "shot played\n"
      "tap 56 233\n"        // the main window's list button opens the browser again
      "wait 200\n"
      "shot reopened\n";
  OrbRun run = RunOrb(dir, seed, script);
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.Kind("msgbox").empty());

  std::vector<std::string> opened;
  for (const auto& e : run.Kind("media"))
    if (e.Str("op") == "open") opened.push_back(e.Str("path"));
  // The tagged files carry no playable audio: the player skips from the tapped song to
  // the next one of the queue, which holds Blue's songs in title order.
  EXPECT_EQ(opened, (std::vector<std::string>{"\\DataStorage\\Music\\b.mp3", "\\DataStorage\\Music\\f.mp3"}));

  const Picture selection = ReadBmp(SkinFile("day", "orb_list_active.bmp"));
  const Picture artist = ReadBmp(SkinFile("day", "orb_cat_artist.bmp"));
  const Picture song = ReadBmp(SkinFile("day", "orb_cat_song.bmp"));
  ASSERT_TRUE(selection.ok() && artist.ok() && song.ok());
  auto selectedRow = [&](const std::string& shot) {
    Picture screen = ReadPng(run.Shot(shot));
    EXPECT_TRUE(screen.ok()) << shot;
    int found = -1;
    for (int row = 0; row < 4 && screen.ok(); ++row)
      if (Near(screen.At(122, 49 + 46 * row + 5), selection.At(3, 3))) found = row;
    return found;
  };
  // A checked category button shows the second quarter of its strip.
  auto checked = [&](const std::string& shot, const Picture& strip, int top) {
    Picture screen = ReadPng(run.Shot(shot));
    const int q = strip.width / 4;
    return screen.ok() && Near(screen.At(6 + 10, top + 3), strip.At(q + 10, 3));
  };
  EXPECT_EQ(selectedRow("songs"), 0);
  EXPECT_TRUE(checked("songs", song, 47));
  EXPECT_TRUE(checked("artists", artist, 85));
  EXPECT_FALSE(checked("artists", song, 47));
  EXPECT_EQ(selectedRow("blue"), 0);
  EXPECT_EQ(selectedRow("reopened"), 2) << "the queue's song (Falls) is selected in the list it came from";
  Picture played = ReadPng(run.Shot("played"));
  Picture background = ReadBmp(SkinFile("day", "orb_main_bg.bmp"));
  ASSERT_TRUE(played.ok() && background.ok());
  EXPECT_TRUE(Near(played.At(240, 44), background.At(240, 44))) << "the main window shows again";
}

}  // namespace
