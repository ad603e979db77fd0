// The headless demo's story, played as scripts/demo plays it: browse, play, insert the
// card, play a song from the card, switch to night; its last screenshot shows that song
// playing in the night skin.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "orb_test_util.h"

namespace {

using namespace orbtest;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OrbDemo, TheLastShotShowsTheCardsSongPlayingInTheNightSkin) {
  std::string dir = MusicDevice("demo");
  OrbRun run = RunOrb(dir, ReadText(ORB_DEMO_DIR "/registry.txt"), ReadText(ORB_DEMO_DIR "/orb.script"));
  ASSERT_EQ(run.status, 0) << dir;
  EXPECT_TRUE(run.Kind("msgbox").empty());

  long inserted = -1;
  for (const auto& e : run.Kind("script"))
    if (e.Str("command") == "card insert") inserted = static_cast<long>(e.t);
  ASSERT_GE(inserted, 0) << "the demo inserts the card";

  // A song of the card starts after the insertion, and nothing stops or pauses playback
  // from then to the end.
  std::string cardSong;
  for (const auto& e : run.Kind("media")) {
    if (static_cast<long>(e.t) <= inserted) continue;
    std::string op = e.Str("op"), path = e.Str("path");
    if (op == "run" && path.rfind("\\SDMMC\\", 0) == 0) cardSong = path;
    if (!cardSong.empty()) {
      EXPECT_TRUE(op != "stop" && op != "pause") << op << " " << path << " at " << e.t;
    }
  }
  EXPECT_FALSE(cardSong.empty()) << "a song of the card plays";

  // The last shot: the night skin's Pause button (shown while a song plays) and the card
  // song's title over the night skin's card.
  auto shots = run.Kind("shot");
  ASSERT_FALSE(shots.empty());
  Picture last = ReadPng(shots.back().Str("path"));
  Picture night = ReadBmp(SkinFile("night", "orb_main_bg.bmp"));
  ASSERT_TRUE(last.ok() && night.ok());
  EXPECT_TRUE(ShowsButton(last, "night", "orb_pause.bmp", 200, 203)) << "a song plays";
  EXPECT_FALSE(ShowsButton(last, "day", "orb_pause.bmp", 200, 203)) << "in the night skin";
  int title = 0;
  for (int y = 60; y < 90; ++y)
    for (int x = 156; x < 462; ++x)
      if (!Near(last.At(x, y), night.At(x, y))) ++title;
  EXPECT_GT(title, 50) << "the song's title is shown";
}

}  // namespace
