// DUX playing videos as a person uses it: a row tapped in the browser, the play page,
// a tap that pauses under the control page, the slider and the keys, the end of a
// video, the GPS port holding playback back, the card and the charger taken away, the
// resume store. Run by the runner on virtual time, checked on the journal (the media
// layer's opens, runs, pauses and seeks; what the shell received; the player's traces
// of its labels) and on the screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dux_skin_fixture.h"
#include "dux_test_util.h"
#include "testing/device_test.h"
#include "testing/held_key.h"
// Last: Xlib's names would clash with the headers above.
#include <X11/keysym.h>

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
constexpr Place kBandBack{10, kBandTop + 36}, kBandPlay{220, kBandTop + 36};
constexpr int kPositionLeft = 90, kPositionTop = kBandTop + 8, kPositionWidth = 300;
// Where the play page's title and loading bar are (its skin's places).
constexpr int kTitleTop = 100, kTitleBottom = 160, kLoadingTop = 180;

SkinSet PlaybackSkinSet(int n) {
  SkinSet s = MakeSkinSet(n);
  const int hue = (n == 0 ? 0x20 : 0xC0) + kControlPage * 0x10;
  s.files["band_bg.bmp"] = Bmp(480, 80, [hue](int x, int y) { return Background(hue, x, y + kBandTop); });
  s.files["control.xml"] = Page(
      "band_bg.bmp",
      Button("control_back", {kBandBack.x, 36}, "back.bmp") + Button("control_play", {kBandPlay.x, 36}, "toggle.bmp") +
          Slider("control_position", kPositionLeft, 8) + Label("time", "4,4,86,28") + Label("duration", "394,4,476,28"),
      "0," + std::to_string(kBandTop) + ",480,272");
  return s;
}

// The first row of the browser's list.
const char kFirstRow[] = "tap 100 70\n";
// A tap on the play page above the band, away from the title and the loading bar.
const char kTapVideo[] = "tap 240 40\n";
// From the row's tap: the shell's 200 ms, then the file opens and its first frame shows.
const int kOpenAfterTapMs = 200;

struct Device {
  std::string dir;
  std::string seed;
  std::string Root() const { return dir + "/device"; }
};

Device MakeDevice(const std::string& name, const std::string& extraSeed = "") {
  Device d;
  d.dir = plat::testing::ScratchDir("/" + name);
  WriteFolder(d.Root() + "/ResidentFlash/DUX/skins/set0", PlaybackSkinSet(0));
  WriteFolder(d.Root() + "/ResidentFlash/DUX/skins/set1", PlaybackSkinSet(1));
  d.seed = CurrentSkinSeed(0) + SkinSetSeed("0", "skins\\set0\\") + SkinSetSeed("1", "skins\\set1\\") + extraSeed;
  fs::create_directories(d.Root() + "/DataStorage");
  fs::create_directories(d.Root() + "/SDMMC");
  return d;
}

// "short" is two seconds, "s100" a hundred, "hour" an hour, "ball4s" four seconds of the
// demo's ball, "ball20s" twenty seconds of a ball without sound.
std::string Clip(const std::string& name) {
  if (name == "short") return std::string(NAV_TESTMEDIA_DIR) + "/pattern2s.avi";
  return std::string(DUX_CLIPS_DIR) + "/" + name + ".avi";
}

void PutClip(const Device& d, const std::string& devicePath, const std::string& clip) {
  const fs::path path = fs::path(d.Root()) / devicePath;
  fs::create_directories(path.parent_path());
  fs::copy_file(Clip(clip), path, fs::copy_options::overwrite_existing);
}

// A device with one video on the card, chosen and playing by 1,000 ms.
DuxRun Play(const std::string& name, const std::string& clip, const std::string& then,
            const std::string& extraSeed = "", const std::string& before = "") {
  Device d = MakeDevice(name, extraSeed);
  PutClip(d, "SDMMC/clip.avi", clip);
  return RunDux(d.dir, d.seed, "wait 500\n" + before + kFirstRow + "wait 500\n" + then + kQuit);
}

long Media(const DuxRun& run, const std::string& op, long from = 0) { return run.Find("media", "op", op, from); }

std::vector<plat::JournalEntry> MediaOps(const DuxRun& run, const std::string& op) {
  return run.Where("media", "op", op);
}

std::string LastTrace(const DuxRun& run, const std::string& prefix) {
  std::string last;
  for (const auto& e : run.Where("trace"))
    if (e.Str("text").rfind(prefix, 0) == 0) last = e.Str("text");
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  return last;
}

// The share of a rectangle where two screenshots agree.
double Same(const Shot& a, const Shot& b, int left, int top, int right, int bottom) {
  return Matching(a, left, top, right, bottom, [&b](int x, int y) { return b.At(x, y); });
}

TEST(DuxPlayback, AtStartTheMtpPageCoversTheBrowserWhileTheInternalStoreIsRead) {
  // The wiring shows the browser, the mtp page above it, and gives the screen back; the
  // internal store's scan then takes the screen for the mtp page and gives it back once
  // the page is gone. The shell hears (1, 2), (0, 2), (1, 2).
  Device d = MakeDevice("start");
  PutClip(d, "SDMMC/clip.avi", "short");
  DuxRun run = RunDux(d.dir, d.seed, "wait 500\nshot browser\n" + std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  const long browser = run.Find("window", "title", "browser");
  const long browserShown = run.Find(
      [](const plat::JournalEntry& e) {
        return e.kind == "window" && e.Str("op") == "show" && e.Str("title") == "browser";
      },
      browser);
  const long mtpShown = run.Find(
      [](const plat::JournalEntry& e) {
        return e.kind == "window" && e.Str("op") == "show" && e.Str("title") == "mtp";
      },
      browserShown);
  const long given = run.FindAckSource(1, mtpShown);
  const long taken = run.FindAckSource(0, given);
  const long mtpHidden = run.Find(
      [](const plat::JournalEntry& e) {
        return e.kind == "window" && e.Str("op") == "hide" && e.Str("title") == "mtp";
      },
      taken);
  const long givenAgain = run.FindAckSource(1, mtpHidden);
  ASSERT_GE(browserShown, 0);
  EXPECT_GT(mtpShown, browserShown);
  EXPECT_GT(given, mtpShown);
  EXPECT_GT(taken, given);
  EXPECT_GT(mtpHidden, taken);
  EXPECT_GT(givenAgain, mtpHidden);
  EXPECT_EQ(run.ToShell("WM_TESSEL_ACK_SOURCE").size(), 3u);
  Shot shot = ReadShot(run.Shot("browser"));
  ASSERT_TRUE(shot.ok());
  EXPECT_GT(ShowsBackground(shot, 0, kBrowserPage, 0, 40, 18, 200), 0.99);
  EXPECT_EQ(LastTrace(run, "DUX: title"), "DUX: title MyVideos");
}

// ---- Choosing, loading, the first frame, pausing ---------------------------------------------------

TEST(DuxPlayback, ARowChosenLoadsPlaysAndATapPausesItUnderTheControlPage) {
  // The GPS port holds the start for a second so the loading screen can be seen.
  Device d = MakeDevice("choose");
  PutClip(d, "SDMMC/clip.avi", "s100");
  DuxRun run = RunDux(d.dir, d.seed,
                      std::string("wait 500\ngps hold on\n") + kFirstRow + "wait 700\nshot loading\ngps hold off\n" +
                          "wait 150\n" + kTapVideo +  // before the 200 ms delay: nothing
                          "wait 400\nshot playing\n" + kTapVideo + "wait 500\nshot paused\n" + kTapVideo +
                          "wait 500\nshot resumed\n" + kQuit);
  ASSERT_EQ(run.status, 0);

  // The shell hears of it before the play page shows "LOADING" with the bar at 80.
  const long chosen = run.Find("script", "command", "tap 100 70");
  const long taken = run.FindAckSource(0, chosen);
  const long shown = run.Find("window", "title", "play", taken);
  const long loading = run.FindTrace("DUX: play title Loading", taken);
  ASSERT_GT(taken, chosen);
  EXPECT_GT(shown, taken);
  EXPECT_GT(loading, taken);
  EXPECT_GT(run.FindTrace("DUX: loading bar 80", loading), loading);
  const long opened = Media(run, "open", loading);
  const long ran = Media(run, "run", opened);
  ASSERT_GT(opened, loading);
  ASSERT_GT(ran, opened);

  Shot loadingShot = ReadShot(run.Shot("loading")), playing = ReadShot(run.Shot("playing")),
       paused = ReadShot(run.Shot("paused")), resumed = ReadShot(run.Shot("resumed"));
  ASSERT_TRUE(loadingShot.ok() && playing.ok() && paused.ok() && resumed.ok());
  // Loading: the play page with its title written on it and the bar filled to 80 %.
  EXPECT_GT(ShowsBackground(loadingShot, 0, kPlayPage, 0, 0, 480, 90), 0.99);
  EXPECT_LT(ShowsBackground(loadingShot, 0, kPlayPage, 40, kTitleTop, 440, kTitleBottom), 0.99);
  const auto fill = [](int, int) -> std::uint32_t { return 0x4080FF; };
  EXPECT_GT(Matching(loadingShot, 95, kLoadingTop + 4, 90 + 300 * 70 / 100, kLoadingTop + 12, fill), 0.7);
  EXPECT_LT(Matching(loadingShot, 90 + 300 * 85 / 100, kLoadingTop + 4, 385, kLoadingTop + 12, fill), 0.3);

  // Playing: the frame fills the middle of the screen (the clip is 4:3, the page shows at
  // the sides). The title and the bar went at the first frame, and the frame is whole
  // where they were: no band of the page is left over the picture.
  EXPECT_LT(ShowsBackground(playing, 0, kPlayPage, 120, 0, 360, 90), 0.05);
  EXPECT_LT(ShowsBackground(playing, 0, kPlayPage, 70, kTitleTop, 410, kTitleBottom), 0.01);
  EXPECT_LT(ShowsBackground(playing, 0, kPlayPage, 90, kLoadingTop, 390, kLoadingTop + 16), 0.01);
  EXPECT_GT(ShowsBackground(playing, 0, kPlayPage, 0, kTitleTop, 50, kTitleBottom), 0.99);

  // The tap 150 ms after the first frame did nothing; the next one paused.
  const long early = run.Find("script", "command", "tap 240 40", ran);
  const long pausing = run.Find("script", "command", "tap 240 40", early + 1);
  EXPECT_EQ(Media(run, "pause", ran), Media(run, "pause", pausing));
  const long pausedAt = Media(run, "pause", pausing);
  ASSERT_GT(pausedAt, pausing);
  EXPECT_GT(run.Find("window", "title", "control", pausing), pausing);
  // Under the control page the paused frame stays as it was.
  EXPECT_GT(Same(paused, playing, 0, 0, 480, kBandTop), 0.99);
  EXPECT_GT(ShowsBackground(paused, 0, kControlPage, 100, kBandTop + 30, 200, 272), 0.99);

  // The next tap resumes; the play page puts the saved frame back where the band was.
  EXPECT_GT(Media(run, "run", pausedAt), pausedAt);
  EXPECT_GT(Same(resumed, playing, 0, 0, 480, kBandTop), 0.99);
  EXPECT_GT(Same(resumed, playing, 100, kBandTop + 30, 200, 272), 0.99);
  EXPECT_LT(ShowsBackground(resumed, 0, kControlPage, 100, kBandTop + 30, 200, 272), 0.05);
}

TEST(DuxPlayback, AFileThatDoesNotOpenShowsTheFailureAndATapLeaves) {
  Device d = MakeDevice("failed");
  std::ofstream(d.Root() + "/SDMMC/broken.avi") << "not a video, whatever its name";
  DuxRun run =
      RunDux(d.dir, d.seed,
             std::string("wait 500\n") + kFirstRow + "wait 500\nshot failed\n" + kTapVideo + "wait 500\n" + kQuit);
  ASSERT_EQ(run.status, 0);
  const long failed = run.FindTrace("DUX: play title Failed");
  ASSERT_GE(failed, 0);
  EXPECT_LT(Media(run, "run"), 0);
  // The tap is let through after the delay, but the control page is not entered: the
  // way back is taken, and the shell gets the screen back.
  const long tapped = run.Find("script", "command", "tap 240 40");
  const long back = run.Find(
      [](const plat::JournalEntry& e) {
        return e.kind == "window" && e.Str("op") == "show" && e.Str("title") == "browser";
      },
      tapped);
  EXPECT_GT(back, tapped);
  EXPECT_GT(run.FindAckSource(1, back), back);
  EXPECT_LT(run.Find([](const plat::JournalEntry& e) {
    return e.kind == "window" && e.Str("op") == "show" && e.Str("title") == "control";
  }),
            0);
  Shot shot = ReadShot(run.Shot("failed"));
  ASSERT_TRUE(shot.ok());
  EXPECT_LT(ShowsBackground(shot, 0, kPlayPage, 40, kTitleTop, 440, kTitleBottom), 0.99);
}

TEST(DuxPlayback, TheTimeLabelsShowHoursMinutesAndSeconds) {
  const struct {
    const char* clip;
    const char* wait;
    const char* shown;
  } cases[] = {
      {"hour", "wait 500\n", "DUX: time 00:00:00 of 01:00:00"},
      {"s100", "wait 61500\n", "DUX: time 00:01:01 of 00:01:40"},
      {"hour", "wait 3599000\n", "DUX: time 00:59:59 of 01:00:00"},
  };
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run =
        Play("labels" + std::to_string(n++), c.clip, std::string(c.wait) + kTapVideo + "wait 300\nshot paused\n");
    ASSERT_EQ(run.status, 0) << c.clip;
    EXPECT_EQ(LastTrace(run, "DUX: time"), c.shown);
  }
}

// ---- Seeking -------------------------------------------------------------------------------------

TEST(DuxPlayback, TheSliderDraggedTo40PercentSeeksThereAndPlaysOn) {
  const int y = kPositionTop + 8, from = kPositionLeft + 24, to = kPositionLeft + 24 + (kPositionWidth - 48) * 40 / 100;
  DuxRun run = Play("slider", "s100",
                    std::string(kTapVideo) + "wait 300\ndown " + std::to_string(from) + " " + std::to_string(y) +
                        "\nmove " + std::to_string(to) + " " + std::to_string(y) + "\nup " + std::to_string(to) + " " +
                        std::to_string(y) + "\nwait 500\n");
  ASSERT_EQ(run.status, 0);
  const long paused = Media(run, "pause");
  ASSERT_GE(paused, 0);
  const long seek = Media(run, "seek", paused);
  ASSERT_GT(seek, paused);
  EXPECT_EQ(run.journal[seek].Int("value"), 40000);
  EXPECT_EQ(LastTrace(run, "DUX: time"), "DUX: time 00:00:40 of 00:01:40");
  EXPECT_GT(Media(run, "run", seek), seek);
  EXPECT_GT(run.FindAckSource(0, seek), seek);
}

// The last pause or run of the video between two entries of the journal, or "".
std::string LastPlayOp(const DuxRun& run, long from, long to) {
  std::string op;
  for (long i = from; i >= 0 && i < to && i < static_cast<long>(run.journal.size()); ++i)
    if (run.journal[i].kind == "media" && (run.journal[i].Str("op") == "pause" || run.journal[i].Str("op") == "run"))
      op = run.journal[i].Str("op");
  return op;
}

// hh:mm:ss of a time in milliseconds, as the time label shows it.
std::string Clock(long long ms) {
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  return text;
}

TEST(DuxPlayback, SeekKeysGoFifteenSecondsFromTheVideosPlaceToTheExactTime) {
  // On an hour a whole percent is 36 s: the step is taken from where the video is and
  // sought to that very time, whatever the slider's percent. On the play page the press
  // pauses and the release seeks and plays on; under the control page the video stays
  // paused. Back from the start goes to 0.
  const std::string pausedAt40 = std::string("wait 39700\n") + kTapVideo + "wait 300\n";
  const struct {
    const char* what;
    std::string before;
    const char* key;
    long long target;        // ms, within a second
    const char* lastPlayOp;  // after the key: "run" when its press paused, "" when untouched
  } cases[] = {
      {"right 1 s in", "wait 700\n", "key VK_RIGHT", 16000, "run"},
      {"right 40 s in", "wait 39700\n", "key VK_RIGHT", 55000, "run"},
      {"left 40 s in", "wait 39700\n", "key VK_LEFT", 25000, "run"},
      {"next track 40 s in", "wait 39700\n", "key 176", 55000, ""},
      {"previous track 40 s in", "wait 39700\n", "key 177", 25000, ""},
      {"left 1 s in", "wait 700\n", "key VK_LEFT", 0, "run"},
      {"right paused under the control page", pausedAt40, "key VK_RIGHT", 55000, ""},
      {"left paused under the control page", pausedAt40, "key VK_LEFT", 25000, ""},
      {"next track paused under the control page", pausedAt40, "key 176", 55000, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run = Play("keys" + std::to_string(n++), "hour", c.before + c.key + "\nwait 300\n");
    ASSERT_EQ(run.status, 0) << c.what;
    const long keyAt = run.Find("script", "command", c.key), quit = run.Find("quit", "", "");
    ASSERT_GE(keyAt, 0) << c.what;
    const long seek = Media(run, "seek", keyAt);
    ASSERT_GT(seek, keyAt) << c.what;
    const long long to = run.journal[seek].Int("value");
    EXPECT_NEAR(to, c.target, 1000) << c.what;
    if (c.target == 0) EXPECT_EQ(to, 0) << c.what;
    // The time label shows where the video went.
    EXPECT_EQ(LastTrace(run, "DUX: time"), "DUX: time " + Clock(to) + " of 01:00:00") << c.what;
    // The play page plays on (the arrows' press paused it); the control page stays paused.
    EXPECT_EQ(LastPlayOp(run, keyAt, quit), c.lastPlayOp) << c.what;
  }
  // Pressed again, the right key goes on another 15 s.
  DuxRun run = Play("keys-again", "hour", "wait 39700\nkey VK_RIGHT\nwait 300\nkey VK_RIGHT\nwait 300\n");
  ASSERT_EQ(run.status, 0);
  const long first = run.Find("script", "command", "key VK_RIGHT"), quit = run.Find("quit", "", "");
  const long seek = Media(run, "seek", first), again = Media(run, "seek", seek + 1);
  ASSERT_GT(seek, first);
  ASSERT_GT(again, seek);
  ASSERT_LT(again, quit);
  EXPECT_NEAR(run.journal[seek].Int("value"), 55000, 1000);
  EXPECT_NEAR(run.journal[again].Int("value"), 70400, 1000);
}

TEST(DuxPlayback, LeftHeldInTheWindowForTwoSecondsSeeksOnce) {
  // The keys the desktop window gives for Left held two seconds, however the X server
  // repeats it: the press pauses, the repeats change nothing, the release seeks 15 s
  // back from where the video was paused and plays on.
  for (bool detectable : {true, false}) {
    SCOPED_TRACE(detectable ? "repeats as presses" : "repeats as release and press");
    const std::string held =
        plat::testing::WindowKeyScript(plat::testing::HeldKeyEvents(113, XK_Left, 0, 2000, detectable));
    DuxRun run = Play(std::string("held-left-") + (detectable ? "presses" : "pairs"), "hour",
                      "wait 39700\n" + held + "wait 300\n");
    ASSERT_EQ(run.status, 0);
    const long pressed = run.Find("script", "command", "key 37 down"), quit = run.Find("quit", "", "");
    ASSERT_GE(pressed, 0);
    std::vector<std::string> ops;
    long long to = -1;
    for (long i = pressed; i < quit; ++i) {
      const plat::JournalEntry& e = run.journal[i];
      if (e.kind != "media" || (e.Str("op") != "pause" && e.Str("op") != "run" && e.Str("op") != "seek")) continue;
      ops.push_back(e.Str("op"));
      if (e.Str("op") == "seek") to = e.Int("value");
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"pause", "seek", "run"}));
    EXPECT_NEAR(to, 25000, 1000);
  }
}

TEST(DuxPlayback, ASeekKeyWithLessThanFifteenSecondsLeftLeavesTheVideoAsItWas) {
  // 89 s into 100: forward seeks nowhere. On the play page the press's pause is undone
  // and the video plays to its end; under the control page it stays paused there.
  const struct {
    const char* what;
    std::string before;
    const char* key;
    bool onPlayPage;
  } cases[] = {
      {"right on the play page", "wait 88700\n", "key VK_RIGHT", true},
      {"next track on the play page", "wait 88700\n", "key 176", true},
      {"right under the control page", std::string("wait 88700\n") + kTapVideo + "wait 300\n", "key VK_RIGHT", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run =
        Play("near-end" + std::to_string(n++), "s100", c.before + c.key + "\nwait 300\nshot after\nwait 12000\n");
    ASSERT_EQ(run.status, 0) << c.what;
    const long keyAt = run.Find("script", "command", c.key), quit = run.Find("quit", "", "");
    ASSERT_GE(keyAt, 0) << c.what;
    // Until the end of the video, or the quit for a paused one.
    const long complete = Media(run, "complete", keyAt);
    const long until = complete >= 0 ? complete : quit;
    const long seek = Media(run, "seek", keyAt);
    EXPECT_TRUE(seek < 0 || seek > until) << c.what;
    const long shown = run.Find(
        [](const plat::JournalEntry& e) {
          return e.kind == "window" && e.Str("op") == "show" && e.Str("title") == "control";
        },
        keyAt);
    EXPECT_TRUE(shown < 0 || shown > until) << c.what;
    if (c.onPlayPage) {
      // Paused by the press at most, run again at once, then played to the end.
      EXPECT_NE(LastPlayOp(run, keyAt, until), "pause") << c.what;
      EXPECT_GT(complete, keyAt) << c.what;
    } else {
      EXPECT_EQ(LastPlayOp(run, keyAt, quit), "") << c.what;
      EXPECT_LT(complete, 0) << c.what;
    }
    Shot after = ReadShot(run.Shot("after"));
    ASSERT_TRUE(after.ok()) << c.what;
    EXPECT_EQ(ShowsBackground(after, 0, kControlPage, 100, kBandTop + 30, 200, 272) > 0.99, !c.onPlayPage) << c.what;
  }
}

TEST(DuxPlayback, VolumeKeysStopAtBothEnds) {
  std::string keys;
  for (int i = 0; i < 2; ++i) keys += "key VK_UP\n";
  for (int i = 0; i < 12; ++i) keys += "key VK_DOWN\n";
  for (int i = 0; i < 12; ++i) keys += "key VK_UP\n";
  DuxRun run = Play("volume", "s100", keys + "wait 100\n");
  ASSERT_EQ(run.status, 0);
  std::vector<std::int64_t> levels;
  for (const auto& e : MediaOps(run, "volume")) levels.push_back(e.Int("value"));
  ASSERT_EQ(levels.size(), 26u);
  // Already at full: the first two stay there; ten steps down reach silence and two
  // more stay there; ten up reach full again.
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[1], 0);
  for (size_t i = 2; i < 11; ++i) EXPECT_LT(levels[i + 1], levels[i]) << i;
  EXPECT_EQ(levels[11], -10000);
  EXPECT_EQ(levels[13], -10000);
  for (size_t i = 14; i < 23; ++i) EXPECT_GT(levels[i + 1], levels[i]) << i;
  EXPECT_EQ(levels[23], 0);
  EXPECT_EQ(levels[25], 0);
}

TEST(DuxPlayback, ThePlayPauseKeyTapsThePlayPageAndTheStopKeyLeaves) {
  // On the play page the play/pause key taps the page (it pauses, the control page comes
  // up); on the control page it resumes; the stop key leaves playback.
  DuxRun run = Play("media-keys", "s100", "key 179\nwait 500\nkey 179\nwait 500\nkey 178\nwait 500\n");
  ASSERT_EQ(run.status, 0);
  const long first = run.Find("script", "command", "key 179");
  const long second = run.Find("script", "command", "key 179", first + 1);
  const long stop = run.Find("script", "command", "key 178");
  const long paused = Media(run, "pause", first);
  EXPECT_GT(paused, first);
  EXPECT_LT(paused, second);
  EXPECT_GT(run.Find("window", "title", "control", first), first);
  const long resumed = Media(run, "run", second);
  EXPECT_GT(resumed, second);
  EXPECT_LT(resumed, stop);
  const long stopped = Media(run, "stop", stop);
  EXPECT_GT(stopped, stop);
  EXPECT_LT(stopped, run.Find("quit", "", ""));
  EXPECT_GT(run.FindAckSource(1, stopped), stopped);
}

// A page acts on a key's repeats and release only when the press was its own. A key
// pressed on the browser and released (or repeated and released) once the chosen video
// plays, pressed under the control page and released once its play button brought the
// video back, or held as the play page was left and pressed again elsewhere, leaves the
// video playing as it was. Pressed on the play page afterwards, the same key does what it
// does there.
TEST(DuxPlayback, AKeyReleasedOnThePlayPageAfterItsPressWentElsewhereDoesNothing) {
  const std::string playButton =
      "tap " + std::to_string(kBandPlay.x + 10) + " " + std::to_string(kBandPlay.y + 10) + "\n";
  const struct {
    const char* what;
    std::string before;  // in the browser, before the row is chosen
    std::string during;  // while the video plays; ends with the release
    const char* key;
    const char* op;  // what the key does on the play page
  } cases[] = {
      {"play/pause pressed on the browser", "key 179 down\nwait 100\n", "", "179", "pause"},
      {"right pressed on the browser", "key VK_RIGHT down\nwait 100\n", "", "VK_RIGHT", "seek"},
      {"right pressed on the browser, repeated on the play page", "key VK_RIGHT down\nwait 100\n",
       "key VK_RIGHT down\nwait 100\nkey VK_RIGHT down\nwait 100\n", "VK_RIGHT", "seek"},
      {"stop pressed on the browser", "key 178 down\nwait 100\n", "", "178", "stop"},
      {"play/pause pressed under the control page", "",
       std::string(kTapVideo) + "wait 300\nkey 179 down\nwait 100\n" + playButton + "wait 300\n", "179", "pause"},
      // The stop key leaves the video while Right is down; Right, released in the browser,
      // is pressed there again, and released once the video plays again.
      {"right pressed on the browser after the play page was left with it down", "",
       "key VK_RIGHT down\nwait 100\nkey 178\nwait 500\nkey VK_RIGHT up\nwait 100\nkey VK_RIGHT down\nwait 100\n" +
           std::string(kFirstRow) + "wait 2000\n",
       "VK_RIGHT", "seek"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string release = std::string("key ") + c.key + " up", alone = std::string("key ") + c.key;
    DuxRun run =
        Play("stray" + std::to_string(n++), "s100",
             "wait 2000\n" + c.during + release + "\nwait 500\nshot after\n" + alone + "\nwait 500\n", "", c.before);
    ASSERT_EQ(run.status, 0);
    long released = -1;
    for (long i = run.Find("script", "command", release); i >= 0; i = run.Find("script", "command", release, i + 1))
      released = i;
    const long pressed = run.Find("script", "command", alone, released);
    ASSERT_GT(released, 0);
    ASSERT_GT(pressed, released);
    // The video played on through the release: nothing paused, sought or stopped it, and
    // no page came over it.
    EXPECT_EQ(LastPlayOp(run, 0, released), "run");
    for (const char* op : {"pause", "seek", "stop"}) {
      const long at = Media(run, op, released);
      EXPECT_TRUE(at < 0 || at > pressed) << op;
    }
    const long shown = run.Find(
        [](const plat::JournalEntry& e) {
          return e.kind == "window" && e.Str("op") == "show" &&
                 (e.Str("title") == "control" || e.Str("title") == "browser");
        },
        released);
    EXPECT_TRUE(shown < 0 || shown > pressed) << run.journal[shown].Str("title");
    Shot after = ReadShot(run.Shot("after"));
    ASSERT_TRUE(after.ok());
    EXPECT_LT(ShowsBackground(after, 0, kControlPage, 100, kBandTop + 30, 200, 272), 0.05) << "the control page";
    EXPECT_LT(ShowsBackground(after, 0, kBrowserPage, 100, 5, 380, 35), 0.05) << "the browser";
    // Pressed on the play page, the key acts.
    const long acted = Media(run, c.op, pressed);
    EXPECT_GT(acted, pressed);
    EXPECT_LT(acted, run.Find("quit", "", ""));
  }
}

// ---- The keys after each way between the pages ------------------------------------------------------

TEST(DuxPlayback, TheKeysReachTheShownPageAfterEveryWayBackToPlaying) {
  // However the video came to play on the play page, its keys are the play page's: the
  // volume keys set the volume, Left pauses, steps back and plays on, and play/pause
  // pauses under the control page.
  const std::string pause = std::string(kTapVideo) + "wait 300\n";
  const int sliderY = kPositionTop + 8;
  const std::string slider = "down " + std::to_string(kPositionLeft + 24) + " " + std::to_string(sliderY) + "\nup " +
                             std::to_string(kPositionLeft + 150) + " " + std::to_string(sliderY) + "\nwait 300\n";
  const std::string playButton =
      "tap " + std::to_string(kBandPlay.x + 10) + " " + std::to_string(kBandPlay.y + 10) + "\n";
  const std::string backButton =
      "tap " + std::to_string(kBandBack.x + 10) + " " + std::to_string(kBandBack.y + 10) + "\n";
  const struct {
    const char* what;
    std::string path;
    std::string before = "";  // in the browser, before the first choice
  } cases[] = {
      {"the first start", ""},
      {"resumed by the play/pause key", pause + "key 179\nwait 300\n"},
      {"resumed by the play button", pause + playButton + "wait 300\n"},
      {"resumed by a tap on the video", pause + kTapVideo + "wait 300\n"},
      {"resumed by the slider", pause + slider},
      {"paused and resumed by the play/pause key", "key 179\nwait 300\nkey 179\nwait 300\n"},
      {"resumed after a seek key under the control page", pause + "key VK_LEFT\nwait 300\nkey 179\nwait 300\n"},
      {"chosen again after the stop key", "key 178\nwait 500\n" + std::string(kFirstRow) + "wait 500\n"},
      {"chosen again after the back button", pause + backButton + "wait 500\n" + kFirstRow + "wait 500\n"},
      {"chosen again after the end of the video", "wait 101000\n" + std::string(kFirstRow) + "wait 500\n"},
      {"resumed where it was left, the resume button on", pause + backButton + "wait 500\n" + kFirstRow + "wait 500\n",
       "tap 80 240\nwait 300\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run =
        Play("paths" + std::to_string(n++), "s100",
             "wait 20000\n" + c.path +
                 "idle\nkey VK_DOWN\nkey VK_UP\nwait 100\nkey VK_LEFT\nwait 300\nkey 179\nwait 300\nshot paused\n",
             "", c.before);
    ASSERT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(run.FindTrace("DUX: play title Resuming") >= 0, !c.before.empty()) << c.what;
    const long probe = run.Find("script", "command", "idle");
    const long left = run.Find("script", "command", "key VK_LEFT", probe);
    const long playPause = run.Find("script", "command", "key 179", left);
    ASSERT_GT(probe, 0) << c.what;
    ASSERT_GT(playPause, left) << c.what;
    // The video plays when the keys come.
    long lastRun = -1;
    for (long i = Media(run, "run"); i >= 0 && i < probe; i = Media(run, "run", i + 1)) lastRun = i;
    ASSERT_GE(lastRun, 0) << c.what;
    const long pausedBefore = Media(run, "pause", lastRun);
    EXPECT_TRUE(pausedBefore < 0 || pausedBefore > probe) << c.what << ": paused before the keys";
    long volumes = 0;
    for (const auto& e : MediaOps(run, "volume")) volumes += e.t >= run.journal[probe].t;
    EXPECT_EQ(volumes, 2) << c.what << ": the volume keys";
    const long paused = Media(run, "pause", left), seek = Media(run, "seek", left);
    EXPECT_GT(paused, left) << c.what << ": Left pauses";
    EXPECT_GT(seek, paused) << c.what << ": and seeks";
    EXPECT_GT(Media(run, "run", seek), seek) << c.what << ": and plays on";
    EXPECT_LT(Media(run, "run", seek), playPause) << c.what;
    const long pausedByKey = Media(run, "pause", playPause);
    EXPECT_GT(pausedByKey, playPause) << c.what << ": play/pause pauses";
    EXPECT_GT(run.Find("window", "title", "control", playPause), playPause) << c.what;
    Shot shot = ReadShot(run.Shot("paused"));
    ASSERT_TRUE(shot.ok()) << c.what;
    EXPECT_GT(ShowsBackground(shot, 0, kControlPage, 100, kBandTop + 30, 200, 272), 0.99) << c.what;
  }
}

// Whether the browser's list shows that row selected (the test skin's list: rows of 40
// pixels from y 50, the selected one filled with 0x0080FF).
bool Selected(const Shot& shot, int row) {
  const int top = 50 + row * 40;
  return Matching(shot, 28, top + 4, 352, top + 36, [](int, int) { return 0x0080FFu; }) > 0.5;
}

TEST(DuxPlayback, TheBrowsersKeysWorkAfterEveryWayBackFromPlaying) {
  // Back in the browser, however playback was left, Down selects the next row.
  const std::string backButton =
      "tap " + std::to_string(kBandBack.x + 10) + " " + std::to_string(kBandBack.y + 10) + "\n";
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"the stop key", "key 178\nwait 500\n"},
      {"the back button", std::string(kTapVideo) + "wait 300\n" + backButton + "wait 500\n"},
      {"the end of the video", "wait 3000\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Device d = MakeDevice("browser-keys" + std::to_string(n++));
    PutClip(d, "SDMMC/a.avi", "short");
    PutClip(d, "SDMMC/b.avi", "short");
    DuxRun run = RunDux(
        d.dir, d.seed,
        std::string("wait 500\n") + kFirstRow + "wait 500\n" + c.path + "shot back\nkey VK_DOWN\nshot down\n" + kQuit);
    ASSERT_EQ(run.status, 0) << c.what;
    const long stopped = Media(run, "stop");
    EXPECT_TRUE(stopped >= 0 && stopped < run.Find("script", "command", "shot back")) << c.what;
    Shot back = ReadShot(run.Shot("back")), down = ReadShot(run.Shot("down"));
    ASSERT_TRUE(back.ok() && down.ok()) << c.what;
    EXPECT_TRUE(Selected(back, 0)) << c.what;
    EXPECT_TRUE(Selected(down, 1)) << c.what;
    EXPECT_FALSE(Selected(down, 0)) << c.what;
    // The key did nothing to the video's volume.
    EXPECT_TRUE(MediaOps(run, "volume").empty()) << c.what;
  }
}

// ---- A box over the video --------------------------------------------------------------------------------

// Where two screenshots differ: the box that one of them shows over the same screen.
RECT Difference(const Shot& a, const Shot& b) {
  RECT r{480, 272, 0, 0};
  for (int y = 0; y < 272; ++y)
    for (int x = 0; x < 480; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  return r;
}

TEST(DuxPlayback, AMessageBoxOverAPlayingVideoIsWholeAndTheVideoPlaysAroundIt) {
  // A skin switch to a set that is not there fails with a box per page; the first one
  // is held on screen, over the browser and then over a playing video. Both show the
  // same box; around it the video goes on.
  const std::string failingSwitch =
      "reg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 7\nanswer hold\n"
      "post DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\n";
  Device d = MakeDevice("box");
  PutClip(d, "SDMMC/clip.avi", "s100");
  DuxRun run = RunDux(d.dir, d.seed,
                      "wait 500\nshot browser\n" + failingSwitch + "shot browserbox\nanswer IDOK\nwait 300\n" +
                          kFirstRow + "wait 1000\nshot playing\n" + failingSwitch +
                          "shot playingbox\nanswer IDOK\nwait 300\nshot after\n" + kQuit);
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Where("msgbox", "text", "LoadSkinPackage Failed").size(), 8u);
  Shot browser = ReadShot(run.Shot("browser")), browserBox = ReadShot(run.Shot("browserbox")),
       playing = ReadShot(run.Shot("playing")), playingBox = ReadShot(run.Shot("playingbox")),
       after = ReadShot(run.Shot("after"));
  ASSERT_TRUE(browser.ok() && browserBox.ok() && playing.ok() && playingBox.ok() && after.ok());
  // The box is where the browser with it differs from the browser alone.
  const RECT box = Difference(browser, browserBox);
  ASSERT_GT(box.right - box.left, 100);
  ASSERT_GT(box.bottom - box.top, 50);
  // Over the video the box is the same, caption, text and button.
  EXPECT_EQ(Same(playingBox, browserBox, box.left, box.top, box.right, box.bottom), 1.0);
  // Around it the picture is the video's, as before the box and after it.
  EXPECT_GT(Same(playingBox, playing, 120, 0, 360, box.top), 0.99);
  EXPECT_LT(ShowsBackground(playingBox, 0, kPlayPage, 120, 0, 360, box.top), 0.05);
  EXPECT_GT(Same(after, playing, box.left, box.top, box.right, box.bottom), 0.99);
}

// A box held over a playing video that ends beneath it: the player shows the browser
// and brings it forward, yet the box keeps the activation, its OK button the focus, and
// the key answers it; then the browser has the keys. Meanwhile the browser beneath is
// drawn whole: its labels draw nothing while the main window is disabled, and its title
// strip shows the page's own background there, not the video's last picture.
TEST(DuxPlayback, ABoxOverAVideoThatEndsBeneathItKeepsItsKeysOverTheWholeBrowser) {
  for (const char* key : {"VK_RETURN", "VK_ESCAPE"}) {
    SCOPED_TRACE(key);
    Device d = MakeDevice(std::string("boxend-") + key);
    PutClip(d, "SDMMC/a.avi", "short");
    PutClip(d, "SDMMC/b.avi", "short");
    const std::string script = "wait 500\n" + std::string(kFirstRow) +
                               "wait 500\nshot video\nreg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 7\n"
                               "answer hold\npost DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot playing\n"
                               "wait 3000\nshot ended\nkey " +
                               key + "\nwait 300\nshot answered\nkey VK_DOWN\nwait 100\nshot down\n" + kQuit;
    DuxRun run = RunDux(d.dir, d.seed, script);
    ASSERT_EQ(run.status, 0);

    // The video ended and the browser came back while the box was up, and the box took
    // its answer from the key, not from the end of the program.
    const long posted = run.Find("script", "command", "post DUX WM_TESSEL_SET_SKIN 0 0");
    const long held = run.Find("window", "class", "#32770", posted);
    const long complete = Media(run, "complete", held);
    const long pressed = run.Find("script", "command", std::string("key ") + key);
    const long answered = run.Find("msgbox", "text", "LoadSkinPackage Failed");
    ASSERT_GE(held, 0);
    ASSERT_GT(complete, held);
    EXPECT_GT(run.Find("window", "title", "browser", complete), complete);
    EXPECT_GT(pressed, complete);
    EXPECT_GT(answered, pressed);
    EXPECT_LT(answered, run.Find("script", "command", "shot answered"));
    EXPECT_EQ(run.journal[answered].Int("answer"), 1) << "IDOK: Escape answers OK when it stands alone";
    // Nothing took the activation from the box until the key.
    const long boxForeground = run.Find("window", "op", "foreground", held);
    ASSERT_GE(boxForeground, 0);
    const long next = run.Find("window", "op", "foreground", boxForeground + 1);
    EXPECT_TRUE(next < 0 || next > pressed) << run.journal[next].Str("title");

    Shot video = ReadShot(run.Shot("video")), playing = ReadShot(run.Shot("playing")),
         ended = ReadShot(run.Shot("ended")), after = ReadShot(run.Shot("answered")), down = ReadShot(run.Shot("down"));
    ASSERT_TRUE(video.ok() && playing.ok() && ended.ok() && after.ok() && down.ok());
    // The box is where it changed the video's picture; it looks the same once the video
    // ended beneath it, its OK button still framed as the focused one.
    const RECT box = Difference(video, playing);
    ASSERT_GT(box.right - box.left, 100);
    ASSERT_GT(box.bottom - box.top, 50);
    ASSERT_GT(box.top, kClockBottom);
    EXPECT_EQ(Same(ended, playing, box.left, box.top, box.right, box.bottom), 1.0);
    EXPECT_LT(Same(after, playing, box.left, box.top, box.right, box.bottom), 0.5) << "answered, the box is gone";
    // The title strip is the browser's own, and so is the page around the box; the
    // video showed there before it ended.
    EXPECT_LT(ShowsBackground(video, 0, kBrowserPage, 100, 5, 380, 35), 0.05);
    EXPECT_GT(ShowsBackground(ended, 0, kBrowserPage, 100, 5, 380, 35), 0.99);
    EXPECT_GT(ShowsBackground(ended, 0, kBrowserPage, kClockLeft, kClockTop, kClockRight, kClockBottom), 0.99);
    // Above the list, and between the list and the page buttons.
    EXPECT_GT(ShowsBackground(ended, 0, kBrowserPage, 0, kClockBottom, 480, 50), 0.99);
    EXPECT_GT(ShowsBackground(ended, 0, kBrowserPage, 360, 50, kUp.x, 210), 0.99);
    // Answered, the browser takes the keys: Down selects the second row.
    EXPECT_TRUE(Selected(after, 0));
    EXPECT_TRUE(Selected(down, 1));
  }
}

// A key tapped in the desktop window as the window's key path gives it to the device:
// pressed, then released 100 ms later, before the server repeats it.
std::string WindowTap(unsigned keycode, unsigned long keysym) {
  return plat::testing::WindowKeyScript(plat::testing::HeldKeyEvents(keycode, keysym, 0, 100, true));
}

// The four boxes of a skin switch to a set that cannot load, over a video playing or
// paused under the control page, each answered; then the page beneath has the keys at
// once: Right seeks at its first press, and Enter and Escape, which that page takes no
// notice of, leave the program running. Each box is answered with Enter, by a script's
// key and by the keys the desktop window gives for Enter tapped there.
TEST(DuxPlayback, AfterBoxesOverAVideoThePageBeneathHasTheKeysAndEnterEndsNothing) {
  enum Answer { ScriptEnter, WindowEnter };
  const std::string pause = std::string(kTapVideo) + "wait 300\n";
  const struct {
    const char* what;
    std::string before;  // on the play page, 39.7 s into the video
    Answer answer;
    const char* lastPlayOp;  // after Right: the play page plays on, the control page stays paused
  } cases[] = {
      {"play page, Enter", "", ScriptEnter, "run"},
      {"play page, Enter in the window", "", WindowEnter, "run"},
      {"control page, Enter", pause, ScriptEnter, ""},
      {"control page, Enter in the window", pause, WindowEnter, ""},
  };
  const int kBoxes = 4;
  int n = 0;
  // Each case on its own: one that fails leaves the others to run.
  auto check = [&](const auto& c) {
    SCOPED_TRACE(c.what);
    Device d = MakeDevice("boxes-keys" + std::to_string(n++));
    PutClip(d, "SDMMC/clip.avi", "hour");
    std::string script = "wait 500\n" + std::string(kFirstRow) + "wait 39700\n" + c.before +
                         "reg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 7\n";
    for (int i = 0; i < kBoxes; ++i) script += "answer hold\n";
    script += "post DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\n";
    auto key = [&c](const char* name, unsigned keycode, unsigned long keysym) {
      return c.answer == WindowEnter ? WindowTap(keycode, keysym) : std::string("key ") + name + "\n";
    };
    for (int i = 0; i < kBoxes; ++i) script += key("VK_RETURN", 36, XK_Return) + "wait 300\n";
    script += "shot answered\n" + key("VK_RIGHT", 114, XK_Right) + "wait 300\nshot right\n" +
              key("VK_RETURN", 36, XK_Return) + "wait 300\n" + key("VK_ESCAPE", 9, XK_Escape) +
              "wait 300\nshot after\n";
    DuxRun run = RunDux(d.dir, d.seed, script + kQuit);
    ASSERT_EQ(run.status, 0);

    const auto boxes = run.Where("msgbox", "text", "LoadSkinPackage Failed");
    ASSERT_EQ(boxes.size(), static_cast<size_t>(kBoxes));
    for (const auto& box : boxes) EXPECT_EQ(box.Int("answer"), 1) << "IDOK";
    // Every box was shown on screen and took its answer from the key.
    const long posted = run.Find("script", "command", "post DUX WM_TESSEL_SET_SKIN 0 0");
    size_t made = 0;
    for (long at = posted; (at = run.Find("window", "op", "create", at + 1)) >= 0;)
      made += run.journal[at].Str("class") == "#32770";
    EXPECT_EQ(made, static_cast<size_t>(kBoxes));

    // Right's first press after the boxes seeks 15 s on, before the next key.
    const long answered = run.Find("script", "command", "shot answered"),
               right = run.Find("script", "command", "shot right");
    const long seek = Media(run, "seek", answered);
    ASSERT_GT(seek, answered);
    EXPECT_LT(seek, right);
    // From where the video was: it played around the boxes, or stayed paused.
    std::int64_t played = 0, since = -1;
    for (long i = 0; i < answered; ++i) {
      const plat::JournalEntry& e = run.journal[i];
      if (e.kind == "media" && e.Str("op") == "run" && since < 0) since = static_cast<std::int64_t>(e.t);
      if (e.kind == "media" && e.Str("op") == "pause" && since >= 0) {
        played += static_cast<std::int64_t>(e.t) - since;
        since = -1;
      }
    }
    if (since >= 0) played += static_cast<std::int64_t>(run.journal[answered].t) - since;
    EXPECT_NEAR(run.journal[seek].Int("value"), played + 15000, 500);
    EXPECT_EQ(LastPlayOp(run, answered, right), c.lastPlayOp);
    // Enter and Escape end nothing: the program runs until the shell's quit, and the
    // page stays as it was.
    const long quit = run.Find("script", "command", "quit");
    EXPECT_GT(run.Find("exit", "", ""), quit);
    EXPECT_EQ(Media(run, "stop", right), Media(run, "stop", quit));
    Shot shotRight = ReadShot(run.Shot("right")), after = ReadShot(run.Shot("after"));
    ASSERT_TRUE(shotRight.ok() && after.ok());
    EXPECT_GT(Same(after, shotRight, 0, 0, 480, kBandTop), 0.99);
    EXPECT_EQ(ShowsBackground(after, 0, kControlPage, 100, kBandTop + 30, 200, 272) > 0.99, c.before == pause);
  };
  for (const auto& c : cases) check(c);
}

// A seek key pressed on the play page pauses the video for the seek its release makes.
// Boxes come over the page while the key is down (a skin switch to a set that is not
// there) and are answered; the key's release then is no key of the page's. The press
// ends as if it had not been made: the video plays on from the moment the first box came
// up, no seek is made, and the play page shows the video's picture, not its background
// (it used to stay paused showing only the background until a tap).
TEST(DuxPlayback, ASeekKeyWhosePressABoxCutLeavesTheVideoPlaying) {
  const struct {
    const char* what;
    const char* key;
    const char* answer;  // answers the box held on screen
  } cases[] = {
      {"left, the box answered", "VK_LEFT", "answer IDOK\n"},
      {"right, the box answered", "VK_RIGHT", "answer IDOK\n"},
      {"left, the box answered with Enter", "VK_LEFT", "key VK_RETURN\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string down = std::string("key ") + c.key + " down", up = std::string("key ") + c.key + " up";
    DuxRun run = Play("cut-seek" + std::to_string(n++), "hour",
                      "wait 39700\nshot before\n" + down +
                          "\nwait 100\nreg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 7\nanswer hold\n"
                          "post DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\nshot boxed\n" +
                          c.answer + "wait 300\n" + up + "\nwait 500\nshot after\n");
    ASSERT_EQ(run.status, 0);
    const long pressed = run.Find("script", "command", down), released = run.Find("script", "command", up),
               quit = run.Find("script", "command", "quit");
    ASSERT_GT(pressed, 0);
    ASSERT_GT(released, pressed);
    // The press paused the video; the first box made it play on, before the release.
    const long paused = Media(run, "pause", pressed);
    ASSERT_GT(paused, pressed);
    const long box = run.Find("window", "class", "#32770", paused);
    ASSERT_GT(box, paused);
    const long ran = Media(run, "run", paused);
    EXPECT_GT(ran, box) << "as the first box came up";
    EXPECT_LT(ran, released);
    EXPECT_EQ(LastPlayOp(run, ran, quit), "run");
    const long seek = Media(run, "seek", pressed), shown = run.Find("window", "title", "control", pressed);
    EXPECT_TRUE(seek < 0 || seek > quit) << "no seek";
    EXPECT_TRUE(shown < 0 || shown > quit) << "no page came over the video";
    // The video's picture, over the page, after the release as before the press.
    Shot before = ReadShot(run.Shot("before")), after = ReadShot(run.Shot("after"));
    ASSERT_TRUE(before.ok() && after.ok());
    EXPECT_LT(ShowsBackground(before, 0, kPlayPage, 120, 0, 360, 272), 0.05);
    EXPECT_LT(ShowsBackground(after, 0, kPlayPage, 120, 0, 360, 272), 0.05);
  }
}

// ---- Leaving playback ------------------------------------------------------------------------------

TEST(DuxPlayback, TheEndOfAVideoShowsTheBrowserAndGivesTheScreenBackAfterClosing) {
  DuxRun run = Play("end", "short", "wait 3000\nshot after\n");
  ASSERT_EQ(run.status, 0);
  const long complete = Media(run, "complete");
  ASSERT_GE(complete, 0);
  const long browser = run.Find("window", "title", "browser", complete);
  const long stopped = Media(run, "stop", complete);
  const long given = run.FindAckSource(1, complete);
  EXPECT_GT(browser, complete);
  EXPECT_GT(stopped, browser);
  EXPECT_GT(given, stopped);
  Shot after = ReadShot(run.Shot("after"));
  ASSERT_TRUE(after.ok());
  EXPECT_GT(ShowsBackground(after, 0, kBrowserPage, 380, 200, 420, 230), 0.99);
  // The resume button is off at every start: nothing is remembered.
  EXPECT_TRUE(run.Where("reg.write").empty());
}

TEST(DuxPlayback, TheCardTakenOutLeavesItsVideoAndTheChargerUnpluggedPausesIt) {
  DuxRun card = Play("card", "s100", "card remove\nwait 500\n");
  ASSERT_EQ(card.status, 0);
  const long removed = card.Find("card", "op", "remove");
  ASSERT_GE(removed, 0);
  EXPECT_GT(Media(card, "stop", removed), removed);
  EXPECT_GT(card.FindAckSource(1, removed), removed);
  EXPECT_EQ(LastTrace(card, "DUX: title"), "DUX: title NoMediaLoaded");

  // The charger in before the program starts (no report comes of it then) or plugged
  // in while it runs: either way, unplugging it pauses the video under the control page.
  const struct {
    const char* what;
    std::string head, before;
  } chargers[] = {
      {"in at start", "power ac on\n", ""},
      {"plugged in after start", "", "power ac on\nwait 300\n"},
  };
  int n = 0;
  for (const auto& c : chargers) {
    Device d = MakeDevice("power" + std::to_string(n++));
    PutClip(d, "SDMMC/clip.avi", "s100");
    DuxRun power = RunDux(d.dir, d.seed,
                          c.head + "wait 500\n" + c.before + kFirstRow +
                              "wait 500\npower ac off\nwait 500\nshot unplugged\npower ac on\nwait 500\n" + kQuit);
    ASSERT_EQ(power.status, 0) << c.what;
    const long unplugged = power.Find("script", "command", "power ac off");
    const long plugged = power.Find("script", "command", "power ac on", unplugged);
    const long pausedAt = Media(power, "pause", unplugged);
    ASSERT_GT(pausedAt, unplugged) << c.what;
    EXPECT_LT(pausedAt, plugged) << c.what;
    EXPECT_GT(power.Find("window", "title", "control", unplugged), unplugged) << c.what;
    Shot shot = ReadShot(power.Shot("unplugged"));
    ASSERT_TRUE(shot.ok()) << c.what;
    EXPECT_GT(ShowsBackground(shot, 0, kControlPage, 100, kBandTop + 30, 200, 272), 0.99) << c.what;
    // Plugged in again: nothing more happens to the video.
    EXPECT_LT(Media(power, "run", plugged), 0) << c.what;
  }
}

TEST(DuxPlayback, TheSystemDialogPausesARunningVideoAndItsLeaveRequestLeavesIt) {
  // Code 1 pauses only a running video; code 4 (detail 1 or 3) leaves only a running one.
  DuxRun run =
      Play("notify", "s100",
           "notify 1\nwait 500\nnotify 4 3\nwait 500\n" + std::string(kTapVideo) + "wait 500\nnotify 4 1\nwait 500\n");
  ASSERT_EQ(run.status, 0);
  const long asked = run.Find("script", "command", "notify 1");
  const long leavePaused = run.Find("script", "command", "notify 4 3");
  const long resumeTap = run.Find("script", "command", "tap 240 40", leavePaused);
  const long leaveRunning = run.Find("script", "command", "notify 4 1");
  const long paused = Media(run, "pause", asked);
  EXPECT_GT(paused, asked);
  EXPECT_LT(paused, leavePaused);
  // Paused, the leave request finds nothing running: the video waits for its tap.
  const long early = Media(run, "stop", leavePaused);
  EXPECT_TRUE(early < 0 || early > leaveRunning);
  const long resumed = Media(run, "run", resumeTap);
  EXPECT_GT(resumed, resumeTap);
  EXPECT_LT(resumed, leaveRunning);
  const long stopped = Media(run, "stop", leaveRunning);
  EXPECT_GT(stopped, leaveRunning);
  EXPECT_LT(stopped, run.Find("quit", "", ""));
}

// ---- The GPS port ------------------------------------------------------------------------------------

TEST(DuxPlayback, TheGpsPortHoldsTheStartBackForAtMostFiveSeconds) {
  const struct {
    const char* what;
    const char* release;
    std::uint64_t minWait, maxWait;
  } cases[] = {
      {"held for two seconds", "wait 2000\ngps hold off\n", 2000, 2100},
      {"held for good", "", 5000, 5200},
  };
  int n = 0;
  for (const auto& c : cases) {
    Device d = MakeDevice("gps" + std::to_string(n++));
    PutClip(d, "SDMMC/clip.avi", "s100");
    DuxRun run = RunDux(d.dir, d.seed,
                        std::string("wait 500\ngps hold on\n") + kFirstRow + "wait " + std::to_string(kOpenAfterTapMs) +
                            "\n" + c.release + "wait 6000\n" + kQuit);
    ASSERT_EQ(run.status, 0) << c.what;
    const long opened = Media(run, "open");
    const long ran = Media(run, "run", opened);
    ASSERT_GT(ran, opened) << c.what;
    std::vector<std::uint64_t> commands;
    for (const auto& e : run.Ioctls(kCommandB8))
      if (e.t >= run.journal[opened].t && e.t <= run.journal[ran].t) commands.push_back(e.t);
    ASSERT_GE(commands.size(), 2u) << c.what;
    for (size_t i = 1; i < commands.size(); ++i) EXPECT_EQ(commands[i] - commands[i - 1], 100u) << c.what;
    const std::uint64_t waited = run.journal[ran].t - run.journal[opened].t;
    EXPECT_GE(waited, c.minWait) << c.what;
    EXPECT_LE(waited, c.maxWait) << c.what;
  }
}

TEST(DuxPlayback, ACardPutInWhileTheGpsPortHoldsTheStartBackWaitsForTheStartAndLeavesIt) {
  // The card's watcher asks whether a video plays while the start holds the open lock
  // through the GPS port's wait: it waits for the start, then leaves playback. The run
  // ends on virtual time as it would on real time.
  Device d = MakeDevice("gps-card");
  fs::remove_all(d.Root() + "/SDMMC");
  PutClip(d, "DataStorage/Video/clip.avi", "s100");
  PutClip(d, ".device/SDMMC.removed/card.avi", "short");
  DuxRun run = RunDux(d.dir, d.seed,
                      "gps hold on\nwait 2500\n" + std::string(kFirstRow) +
                          "wait 300\ncard insert\nwait 1000\ngps hold off\nwait 6000\n" + kQuit);
  ASSERT_EQ(run.status, 0);
  const auto exits = run.Where("exit", "", "");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].Int("code"), 0);
  const long inserted = run.Find("card", "op", "insert");
  const long ran = Media(run, "run", inserted);
  const long stopped = Media(run, "stop", ran);
  ASSERT_GT(inserted, 0);
  EXPECT_GT(ran, run.Find("script", "command", "gps hold off"));
  EXPECT_GT(stopped, ran);
  EXPECT_GT(run.FindTrace("DUX: \\SDMMC listed: card.avi", inserted), inserted);
}

// ---- The resume store ---------------------------------------------------------------------------------

TEST(DuxPlayback, WithResumeOnAVideoLeftAt30SecondsResumesThere) {
  const std::string seed =
      "[HKEY_CURRENT_USER\\Software\\DUX]\nlist = sz:\"abcde\"\na = sz:\"300000000,\\\\SDMMC\\\\clip.avi\"\n"
      "b = sz:\"\"\nc = sz:\"\"\nd = sz:\"\"\ne = sz:\"\"\n\n";
  // Fifteen seconds on, the video is paused and left with the control page's back
  // button: where it was is saved in the same slot, still the newest.
  DuxRun run = Play("resume", "s100", std::string("wait 15000\n") + kTapVideo + "wait 300\ntap 30 248\nwait 500\n",
                    seed, "tap 80 240\nwait 300\n");
  ASSERT_EQ(run.status, 0);
  const long resuming = run.FindTrace("DUX: play title Resuming");
  ASSERT_GE(resuming, 0);
  EXPECT_GT(run.FindTrace("DUX: loading bar 40", resuming), resuming);
  const long opened = Media(run, "open", resuming);
  const long paused = Media(run, "pause", opened);
  const long seek = Media(run, "seek", paused);
  ASSERT_GT(seek, paused);
  EXPECT_EQ(run.journal[seek].Int("value"), 30000);
  const long ran = Media(run, "run", seek);
  EXPECT_GT(ran, seek);
  EXPECT_LT(run.FindTrace("DUX: play title Loading"), 0);

  const long left = Media(run, "pause", ran);
  ASSERT_GT(left, ran);
  const long long at = 30000 + static_cast<long long>(run.journal[left].t - run.journal[ran].t);
  std::vector<std::string> writes;
  for (const auto& e : run.Where("reg.write"))
    if (e.Str("key") == "HKEY_CURRENT_USER\\Software\\DUX") writes.push_back(e.Str("value") + "=" + e.Str("data"));
  const std::vector<std::string> expected = {"a=" + std::to_string(at * 10000) + ",\\SDMMC\\clip.avi", "list=abcde"};
  EXPECT_EQ(writes, expected);
}

// The browser's resume button flips only for a press that ends in a click on it: a press
// dragged off the button, or cut by a box (a skin switch to a set that is not there)
// and released on the button once the box was answered, leaves it off, and the video
// starts from its beginning; a tap still turns it on once, and the video resumes where
// the resume store left it (it used to flip at every release, turning resume on unseen).
TEST(DuxPlayback, TheResumeButtonFlipsOnlyForAPressThatClicks) {
  const std::string seed =
      "[HKEY_CURRENT_USER\\Software\\DUX]\nlist = sz:\"abcde\"\na = sz:\"300000000,\\\\SDMMC\\\\clip.avi\"\n"
      "b = sz:\"\"\nc = sz:\"\"\nd = sz:\"\"\ne = sz:\"\"\n\n";
  const std::string button = std::to_string(kResume.x + 20) + " " + std::to_string(kResume.y + 20);
  const std::string tap = "tap " + button + "\nwait 300\n";
  const std::string draggedOff = "down " + button + "\nwait 100\nmove 240 120\nwait 100\nup 240 120\nwait 300\n";
  const std::string cutByABox = "down " + button +
                                "\nwait 100\nreg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 7\n"
                                "answer hold\npost DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\nanswer IDOK\nwait 300\nup " +
                                button + "\nwait 300\n";
  const struct {
    const char* what;
    std::string gesture;
    bool on;
  } cases[] = {
      {"tapped", tap, true},
      {"dragged off", draggedOff, false},
      {"cut by a box", cutByABox, false},
      {"dragged off, then tapped", draggedOff + tap, true},
      {"cut by a box, then tapped", cutByABox + tap, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DuxRun run = Play("resume-toggle" + std::to_string(n++), "s100", "", seed, c.gesture + "shot button\n");
    ASSERT_EQ(run.status, 0);
    // The button shows its checked picture only when it is on.
    Shot shot = ReadShot(run.Shot("button"));
    ASSERT_TRUE(shot.ok());
    const bool checked = Matching(shot, kResume.x + 5, kResume.y + 5, kResume.x + 35, kResume.y + 35,
                                  [](int, int) { return kPressedFace; }) > 0.99;
    EXPECT_EQ(checked, c.on);
    // On, the video resumes at 30 s; off, it loads from its beginning.
    EXPECT_EQ(run.FindTrace("DUX: play title Resuming") >= 0, c.on);
    EXPECT_EQ(run.FindTrace("DUX: play title Loading") >= 0, !c.on);
    const long seek = Media(run, "seek");
    EXPECT_EQ(seek >= 0 && run.journal[seek].Int("value") == 30000, c.on);
  }
}

// ---- Around playback -----------------------------------------------------------------------------------

TEST(DuxPlayback, TheBackKeyHidesNoPageAndATapAfterItDoesNotEndTheProgram) {
  // Escape (the night skin's Back key) on each page: the wiring alone shows and hides
  // pages. The page stays over the main dialog, where a tap would end DUX.
  const struct {
    const char* page;
    std::string before;
    int shownPage;
    RECT shows;  // where the page's own background is seen
  } cases[] = {
      {"browser", "", kBrowserPage, {0, 40, 18, 200}},
      {"play", std::string(kFirstRow) + "wait 500\n", kPlayPage, {0, 0, 50, 90}},
      {"control",
       std::string(kFirstRow) + "wait 500\n" + kTapVideo + "wait 300\n",
       kControlPage,
       {100, kBandTop + 30, 200, 272}},
  };
  int n = 0;
  for (const auto& c : cases) {
    Device d = MakeDevice("escape" + std::to_string(n++));
    PutClip(d, "SDMMC/clip.avi", "s100");
    DuxRun run = RunDux(
        d.dir, d.seed, "wait 500\n" + c.before + "key VK_ESCAPE\nwait 300\nshot after\ntap 240 20\nwait 300\n" + kQuit);
    ASSERT_EQ(run.status, 0) << c.page;
    const long pressed = run.Find("script", "command", "key VK_ESCAPE");
    const long tapped = run.Find("script", "command", "tap 240 20", pressed);
    ASSERT_GT(tapped, pressed) << c.page;
    const long hidden =
        run.Find([](const plat::JournalEntry& e) { return e.kind == "window" && e.Str("op") == "hide"; }, pressed);
    EXPECT_TRUE(hidden < 0 || hidden > tapped) << c.page << ": " << run.journal[hidden].Str("title") << " hidden";
    Shot after = ReadShot(run.Shot("after"));
    ASSERT_TRUE(after.ok()) << c.page;
    EXPECT_GT(ShowsBackground(after, 0, c.shownPage, c.shows.left, c.shows.top, c.shows.right, c.shows.bottom), 0.99)
        << c.page;
    // The tap reached a page: DUX ran on until the shell's quit.
    EXPECT_GT(run.Find("exit", "", ""), run.Find("script", "command", "quit")) << c.page;
  }
}

TEST(DuxPlayback, ASkinSwitchDuringPlaybackReskinsWithoutStoppingIt) {
  DuxRun run = Play("skin", "s100",
                    "reg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 1\n"
                    "post DUX WM_TESSEL_SET_SKIN 0 0\nwait 500\n" +
                        std::string(kTapVideo) + "wait 300\nshot paused\n");
  ASSERT_EQ(run.status, 0);
  const long switched = run.Find("script", "command", "post DUX WM_TESSEL_SET_SKIN 0 0");
  const long pausedAt = Media(run, "pause", switched);
  ASSERT_GT(pausedAt, switched);
  const long stopped = Media(run, "stop", switched);
  EXPECT_TRUE(stopped < 0 || stopped > pausedAt);
  Shot paused = ReadShot(run.Shot("paused"));
  ASSERT_TRUE(paused.ok());
  EXPECT_GT(ShowsBackground(paused, 1, kControlPage, 100, kBandTop + 30, 200, 272), 0.99);
}

TEST(DuxPlayback, BrowserBackEndsTheProgram) {
  Device d = MakeDevice("back");
  DuxRun run = RunDux(d.dir, d.seed, "wait 500\ntap 30 240\nwait 1000\n");
  ASSERT_EQ(run.status, 0);
  const long tapped = run.Find("script", "command", "tap 30 240");
  ASSERT_GE(tapped, 0);
  const long reset = run.Find(
      [](const plat::JournalEntry& e) {
        return e.kind == "event" && e.Str("name") == "_APP_SYNC_ENABLE_EVENT_NAME_" && e.Str("op") == "reset";
      },
      tapped);
  EXPECT_GT(reset, tapped);
  EXPECT_GT(run.Find("exit", "", "", tapped), reset);
  EXPECT_LT(run.Find("script", "command", "quit"), 0);
}

// ---- On real time, once ------------------------------------------------------------------------------

TEST(DuxPlayback, OnRealTimeAVideoPlaysThroughGStreamerToItsEnd) {
  // Four seconds of a ball, made as the demo's videos are.
  Device d = MakeDevice("realtime");
  PutClip(d, "SDMMC/Bouncing Ball.avi", "ball4s");
  DuxRun run = RunDux(
      d.dir, d.seed,
      // Well past its end before the quit, however slowly the machine decodes it.
      std::string("wait 1000\n") + kFirstRow + "wait 1500\nshot early\nwait 1000\nshot later\nwait 12000\n" + kQuit,
      plat::testing::Clock::Real);
  ASSERT_EQ(run.status, 0);
  const long ran = Media(run, "run");
  const long complete = Media(run, "complete", ran);
  ASSERT_GE(ran, 0);
  ASSERT_GT(complete, ran);
  // Four seconds of video, played at its pace (never faster; a busy machine may take
  // longer); then the browser and the screen given back after the file is closed.
  const std::uint64_t played = run.journal[complete].t - run.journal[ran].t;
  EXPECT_GE(played, 3800u);
  const long stopped = Media(run, "stop", complete);
  EXPECT_GT(run.FindAckSource(1, stopped), stopped);
  // The ball moves: two moments of the video are two pictures, neither the play page.
  Shot early = ReadShot(run.Shot("early")), later = ReadShot(run.Shot("later"));
  ASSERT_TRUE(early.ok() && later.ok());
  EXPECT_LT(ShowsBackground(early, 0, kPlayPage, 0, 0, 480, 90), 0.05);
  EXPECT_LT(Same(early, later, 0, 0, 480, 272), 0.98);
}

TEST(DuxPlayback, OnRealTimeASeekKeyUnderTheControlPageShowsTheNewFrameBeneathThePage) {
  // Paused a few seconds in, back goes to the start: the start's frame is decoded and
  // shown above the band, and the control page stays whole over it, by day and by night.
  const struct {
    const char* what;
    int set;
    const char* key;
  } cases[] = {{"left by day", 0, "key VK_LEFT"}, {"previous track by night", 1, "key 177"}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string night =
        c.set == 1 ? "reg set HKEY_CURRENT_USER\\Software\\DUX CurrentSkinID dword 1\npost DUX WM_TESSEL_SET_SKIN 0 0\n"
                   : "";
    // The tap pauses once the first frame has been up for 200 ms; on a busy machine the
    // file may take longer to open, and the run is made again with a longer wait.
    DuxRun run;
    long paused = -1, key = -1;
    for (int waitMs : {4000, 8000, 12000}) {
      Device d = MakeDevice("realtime-seek" + std::to_string(n++));
      PutClip(d, "SDMMC/ball.avi", "ball20s");
      run = RunDux(d.dir, d.seed,
                   "wait 1000\n" + night + kFirstRow + "wait " + std::to_string(waitMs) + "\n" + kTapVideo +
                       "wait 500\nshot paused\n" + c.key + "\nshot sought\n" + kQuit,
                   plat::testing::Clock::Real);
      ASSERT_EQ(run.status, 0) << c.what;
      paused = Media(run, "pause");
      key = run.Find("script", "command", c.key);
      if (paused >= 0 && paused < key) break;
    }
    ASSERT_GE(paused, 0) << c.what;
    ASSERT_GT(key, paused) << c.what;
    const long seek = Media(run, "seek", key);
    ASSERT_GT(seek, key) << c.what;
    EXPECT_EQ(run.journal[seek].Int("value"), 0) << c.what;
    EXPECT_LT(Media(run, "run", seek), 0) << c.what;
    Shot before = ReadShot(run.Shot("paused")), after = ReadShot(run.Shot("sought"));
    ASSERT_TRUE(before.ok() && after.ok()) << c.what;
    // Another picture above the band: the new frame was drawn ...
    EXPECT_LT(Same(before, after, 0, 0, 480, kBandTop), 0.98) << c.what;
    // ... and not over the page.
    for (const Shot* shot : {&before, &after}) {
      EXPECT_GT(ShowsBackground(*shot, c.set, kControlPage, 100, kBandTop + 30, 200, 272), 0.99) << c.what;
      EXPECT_GT(ShowsBackground(*shot, c.set, kControlPage, 300, kBandTop + 30, 470, 272), 0.99) << c.what;
      EXPECT_GT(ShowsBackground(*shot, c.set, kControlPage, 90, kBandTop, 390, kBandTop + 8), 0.99) << c.what;
    }
  }
}

}  // namespace

#endif
