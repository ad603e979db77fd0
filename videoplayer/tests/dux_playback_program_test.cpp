// DUX playing videos as a person uses it: a row tapped in the browser, the play page,
// a tap that pauses under the control page, the slider and the keys, the end of a
// video, the GPS port holding playback back, the card and the charger taken away, the
// resume store. Run by the runner on virtual time, checked on the journal (the media
// layer's opens, runs, pauses and seeks; what the shell received; the player's traces
// of its labels) and on the screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"

#if defined(DUX_CLIPS_DIR) && defined(NAV_TESTMEDIA_DIR)

namespace {

using namespace duxskin;
using duxtest::DuxRun;
using duxtest::kQuit;
using duxtest::RunDux;
namespace fs = std::filesystem;

const std::int64_t kCommandB8 = 0x1B20B8;

// The control page is a band over the bottom of the video, as on the device: the
// paused picture shows above it.
constexpr int kBandTop = 192;
constexpr Place kBandBack{10, kBandTop + 30}, kBandPlay{220, kBandTop + 30};
constexpr int kPositionLeft = 90, kPositionTop = kBandTop + 6, kPositionWidth = 300;

SkinSet PlaybackSkinSet() {
  SkinSet s = MakeSkinSet(0);
  s.files["band_bg.bmp"] = Bmp(480, 80, [](int x, int y) { return Background(0x20 + kControlPage * 0x10, x, y); });
  s.files["control.xml"] =
      Page("band_bg.bmp",
           Button("control_back", {kBandBack.x, 30}, "back.bmp") + Button("control_play", {kBandPlay.x, 30}, "toggle.bmp") +
               Slider("control_position", kPositionLeft, 6) + Label("time", "4,40,84,70") +
               Label("duration", "396,40,476,70"),
           "0," + std::to_string(kBandTop) + ",480,272");
  return s;
}

// The first row of the browser's list.
const char kFirstRow[] = "tap 100 70\n";
// A tap on the play page, away from its title and loading bar.
const char kTapVideo[] = "tap 240 40\n";

struct Device {
  std::string dir;
  std::string seed;
  std::string Root() const { return dir + "/device"; }
};

Device MakeDevice(const std::string& name, const std::string& extraSeed = "") {
  Device d;
  d.dir = plat::testing::ScratchDir("/" + name);
  WriteFolder(d.Root() + "/ResidentFlash/DUX/skins/set0", PlaybackSkinSet());
  d.seed = CurrentSkinSeed(0) + SkinSetSeed("0", "skins\\set0\\") + extraSeed;
  fs::create_directories(d.Root() + "/DataStorage");
  fs::create_directories(d.Root() + "/SDMMC");
  return d;
}

std::string Clip(const std::string& name) {
  if (name == "short") return std::string(NAV_TESTMEDIA_DIR) + "/pattern2s.avi";
  return std::string(DUX_CLIPS_DIR) + "/" + name + ".avi";
}

void PutClip(const Device& d, const std::string& devicePath, const std::string& clip) {
  const fs::path path = fs::path(d.Root()) / devicePath;
  fs::create_directories(path.parent_path());
  fs::copy_file(Clip(clip), path, fs::copy_options::overwrite_existing);
}

std::vector<std::string> Traces(const DuxRun& run, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : run.Where("trace")) {
    std::string text = e.Str("text");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.rfind(prefix, 0) == 0) out.push_back(text);
  }
  return out;
}

TEST(DuxPlayback, Explore) {
  Device d = MakeDevice("explore");
  PutClip(d, "SDMMC/clip.avi", "s100");
  DuxRun run = RunDux(d.dir, d.seed,
                      std::string("wait 500\nshot browser\n") + kFirstRow + "wait 100\nshot loading\nwait 1000\nshot playing\n" +
                          kTapVideo + "wait 500\nshot paused\n" + kTapVideo + "wait 500\nshot resumed\n" + kQuit);
  ASSERT_EQ(run.status, 0);
  for (const auto& e : run.journal)
    if (e.kind != "paint" && e.kind != "window" ) std::cout << e.line << "\n";
}

}  // namespace

#endif
