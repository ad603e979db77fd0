// The headless demo's story, played as scripts/demo DUX plays it on the authored skins:
// the browser page in the day skin, then the shell's switch to the night package.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"

#if defined(DUX_PROGRAM_DIR) && defined(DUX_DEMO_REGISTRY)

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
}

}  // namespace

#endif
