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
  DuxRun run = RunDux(s.dir, s.seed, "wait 300\nshot browser\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(FailureBoxes(run), 0u);
  Shot shot = ReadShot(run.Shot("browser"));
  ASSERT_TRUE(shot.ok());
  // The background where no control covers it, and each button's face.
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 0, 40, 18, 200), 0.99);
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 370, 200, 420, 272), 0.99);
  EXPECT_GT(ShowsFace(shot, kBack, BackFace(0)), 0.99);
  EXPECT_GT(ShowsFace(shot, kUp, UpFace(0)), 0.99);
  EXPECT_GT(ShowsFace(shot, kDown, UpFace(0)), 0.99);
  // The up and down buttons start disabled: the strip's fourth... third face is the
  // checked one, the disabled one is grey; up and down show their disabled face.
}

}  // namespace
