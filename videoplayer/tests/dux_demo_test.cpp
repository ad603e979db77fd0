// The headless demo's story, played as scripts/demo DUX plays it on the authored skins
// and the demo videos: the browser page in the day skin, a video played, paused under
// the control page and left, opened again and resumed, then the shell's switch to the
// night package.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"

#if defined(DUX_PROGRAM_DIR) && defined(DUX_DEMO_REGISTRY) && defined(DUX_DEMO_VIDEO_DIR)

namespace {

using namespace duxskin;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DuxDemo, TheBrowserPageShowsTheDaySkinThenTheNightSkin) {
  namespace fs = std::filesystem;
  const std::string dir = plat::testing::ScratchDir("/demo");
  fs::create_directories(dir + "/device/ResidentFlash");
  fs::copy(DUX_PROGRAM_DIR, dir + "/device/ResidentFlash/DUX", fs::copy_options::recursive);
  fs::create_directories(dir + "/device/DataStorage");
  fs::copy(std::string(DUX_DEMO_VIDEO_DIR) + "/DataStorage", dir + "/device/DataStorage", fs::copy_options::recursive);
  const std::string demo = fs::path(DUX_DEMO_REGISTRY).parent_path().string();
  duxtest::DuxRun run = duxtest::RunDux(dir, ReadText(DUX_DEMO_REGISTRY), ReadText(demo + "/dux.script"));
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(run.Where("msgbox", "", "").empty());

  Shot day = ReadShot(run.Shot("dux-browser")), night = ReadShot(run.Shot("dux-night"));
  Shot background = ReadBmp(std::string(DUX_PROGRAM_DIR) + "/skins/day/browser_bg.bmp");
  ASSERT_TRUE(day.ok() && night.ok() && background.ok());
  ASSERT_EQ(background.width, 480);
  auto dayBackground = [&background](int x, int y) { return background.At(x, y); };
  // Most of the day screen is its background (the controls cover the rest); the night
  // screen is another picture.
  EXPECT_GT(Matching(day, 0, 0, 480, 272, dayBackground), 0.5);
  EXPECT_LT(Matching(night, 0, 0, 480, 272, dayBackground), 0.2);

  // The first video of the internal store was opened, paused in the middle and closed,
  // then opened again and resumed where it was left.
  auto opened = run.Where("media", "op", "open");
  ASSERT_EQ(opened.size(), 2u);
  for (const auto& open : opened) EXPECT_EQ(open.Str("path"), "\\DataStorage\\Video\\Bouncing Ball.avi");
  EXPECT_EQ(run.Where("media", "op", "pause").size() >= 1, true);
  EXPECT_FALSE(run.Where("media", "op", "stop").empty());
  Shot playing = ReadShot(run.Shot("dux-playing")), paused = ReadShot(run.Shot("dux-paused")),
       back = ReadShot(run.Shot("dux-back")), resume = ReadShot(run.Shot("dux-resume"));
  Shot controls = ReadBmp(std::string(DUX_PROGRAM_DIR) + "/skins/day/control_bg.bmp");
  Shot play = ReadBmp(std::string(DUX_PROGRAM_DIR) + "/skins/day/play_bg.bmp");
  ASSERT_TRUE(playing.ok() && paused.ok() && back.ok() && resume.ok() && controls.ok() && play.ok());
  // Playing: the video's picture, not the browser. Paused: the same picture above the
  // control page's band. Back: the browser again.
  EXPECT_LT(Matching(playing, 0, 0, 480, 272, dayBackground), 0.2);
  const double kept = Matching(paused, 0, 0, 480, 192, [&playing](int x, int y) { return playing.At(x, y); });
  EXPECT_GT(kept, 0.9);
  EXPECT_GT(Matching(paused, 100, 230, 190, 268, [&controls](int x, int y) { return controls.At(x, y - 192); }), 0.9);
  EXPECT_GT(Matching(back, 0, 0, 480, 272, dayBackground), 0.5);

  // Where the play page's title and loading bar were while the file opened, the picture
  // is whole: the clip's dark blue ground, no band of the page's own background.
  const RECT title{10, 168, 470, 224}, loading{140, 234, 340, 250};
  auto clipGround = [](int, int) -> std::uint32_t { return 0x103060; };
  auto playPage = [&play](int x, int y) { return play.At(x, y); };
  for (const Shot* shot : {&playing, &paused}) {
    EXPECT_GT(Matching(*shot, title.left, title.top, title.right, 190, clipGround), 0.9);
    EXPECT_LT(Matching(*shot, title.left, title.top, title.right, 190, playPage), 0.05);
  }
  EXPECT_GT(Matching(playing, title.left, title.top, title.right, title.bottom, clipGround), 0.9);
  EXPECT_GT(Matching(playing, loading.left, loading.top, loading.right, loading.bottom, clipGround), 0.9);
  EXPECT_LT(Matching(playing, loading.left, loading.top, loading.right, loading.bottom, playPage), 0.05);

  // Opened again with the resume button on: "RESUMING" and the bar at 40 over the
  // picture while the GPS port holds the start back, then on from where it was left.
  const auto saved = run.Where("reg.write", "value", "a");
  ASSERT_FALSE(saved.empty());
  const std::string record = saved[0].Str("data");
  const long long left = std::stoll(record.substr(0, record.find(',')));
  EXPECT_GT(left, 100000000);  // ten seconds in
  const long reopened = run.Find("media", "op", "open", run.Find("media", "op", "open") + 1);
  const long resumedAt = run.Find("media", "op", "seek", reopened);
  ASSERT_GT(resumedAt, reopened);
  EXPECT_EQ(run.journal[resumedAt].Int("value"), left / 10000);
  EXPECT_FALSE(run.Where("trace", "text", "DUX: play title Resuming\r\n").empty());
  EXPECT_LT(Matching(resume, title.left, title.top, title.right, title.bottom,
                     [&playing](int x, int y) { return playing.At(x, y); }),
            0.9);
  EXPECT_GT(Matching(resume, 0, 0, 480, 160, [&playing](int x, int y) { return playing.At(x, y); }), 0.95);
}

}  // namespace

#endif
