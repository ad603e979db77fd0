// ORB from the first tap to the end of the queue, on the generated demo library: the
// runner plays a script on a device folder in virtual time; the journal shows what was
// opened, run, stopped and told to the shell, the screenshots what the user saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "orb_test_util.h"
#include "testing/device_test.h"

namespace {

using namespace orbtest;

// Screen places of the day skin.
const char kArtists[] = "tap 55 101\n";
const char kRow0[] = "tap 250 70\n";
const char kNext[] = "tap 424 233\n";
const char kPrev[] = "tap 148 233\n";

const char kBorealis[] = "\\DataStorage\\Music\\Aurora Lane\\Northern Lights\\01 Borealis.mp3";
const char kCold[] = "\\DataStorage\\Music\\Aurora Lane\\Northern Lights\\02 Cold Harbour.mp3";
const char kDrift[] = "\\DataStorage\\Music\\Aurora Lane\\Northern Lights\\03 Drift.mp3";
const char kEcho[] = "\\DataStorage\\Music\\Aurora Lane\\Glass Rivers\\01 Echo Valley.mp3";
const char kNightSky[] = "\\DataStorage\\Music\\Aurora Lane\\Glass Rivers\\02 night sky.mp3";
const char kAcorn[] = "\\DataStorage\\Music\\Benny Oak\\Timber\\01 Acorn Song.mp3";
const char kMaple[] = "\\DataStorage\\Music\\Benny Oak\\Timber\\02 Maple Road.mp3";
const char kMoonlight[] = "\\DataStorage\\Music\\Benny Oak\\Timber\\03 moonlight.mp3";

struct MediaOp {
  long t;
  std::string op, path;
  long value;
};

std::vector<MediaOp> Media(const OrbRun& run) {
  std::vector<MediaOp> out;
  for (const auto& e : run.Kind("media"))
    out.push_back({static_cast<long>(e.t), e.Str("op"), e.Str("path"),
                   e.Has("value") ? static_cast<long>(e.Int("value")) : 0});
  return out;
}

std::vector<std::string> Opened(const std::vector<MediaOp>& ops, long from = 0, long to = 1L << 40) {
  std::vector<std::string> out;
  for (const auto& m : ops)
    if (m.op == "open" && m.t >= from && m.t < to) out.push_back(m.path);
  return out;
}

long TimeOfScriptLine(const OrbRun& run, int line) {
  for (const auto& e : run.journal)
    if (e.kind == "script" && static_cast<int>(e.Int("line")) == line) return static_cast<long>(e.t);
  return -1;
}

int LineOf(const std::string& script, const std::string& marker) {
  int line = 1;
  size_t at = script.find(marker);
  for (size_t i = 0; i < at && i < script.size(); ++i)
    if (script[i] == '\n') ++line;
  return line;
}

// Browse by artist, play, let a track end, skip in a burst, Prev both ways, run off the
// end of the queue.
TEST(OrbEndToEnd, ArtistSongPlaysThroughTheQueueWithDebouncedSkips) {
  std::string dir = MusicDevice("road");
  std::string script = std::string("wait 500\n") + kArtists + "wait 200\n" + kRow0 + "wait 200\nshot artist\n" +
                       kRow0 + "wait 200\nshot playing\n" +
                       // Borealis (3 s) ends; Cold Harbour follows.
                       "wait 3300\n" +
                       // Three Next presses 400 ms apart.
                       "# next1\n" + kNext + "wait 400\n" + kNext + "wait 400\n" + "# next3\n" + kNext +
                       "wait 900\nshot skipped\nwait 200\n" +
                       // Night sky plays; at 2.5 s Prev starts it again.
                       "wait 2300\n# prev-late\n" + kPrev + "wait 1000\n# prev-early\n" + kPrev +
                       "wait 1100\nshot previous\n" +
                       // Echo Valley, then night sky, then the end of the queue.
                       "wait 8000\nshot end\n";
  OrbRun run = RunOrb(dir, MusicSeed(1), script);
  ASSERT_EQ(run.status, 0) << dir;
  auto ops = Media(run);

  // The tapped song plays first, at ORBVol 1 (17 %: -8300 hundredths of a decibel).
  std::vector<std::string> opened = Opened(ops);
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened[0], kBorealis);
  bool volume = false;
  for (const auto& m : ops)
    if (m.op == "volume" && m.path == kBorealis) volume = m.value == -8300;
  EXPECT_TRUE(volume) << "the graph volume follows ORBVol";

  // The shell hears the caption with the playing flag.
  bool caption = false;
  for (const auto& e : run.Kind("msg"))
    if (e.Str("to") == "Tessel" && e.Str("msg") == "WM_TESSEL_SET_CAPTIONING" && e.Int("lparam") == 65537)
      caption = true;
  EXPECT_TRUE(caption);

  // The end of Borealis plays the next song of the artist, in title order.
  ASSERT_GE(opened.size(), 2u);
  EXPECT_EQ(opened[1], kCold);

  // A burst of three presses plays only the third song, a second after the last press.
  long next1 = TimeOfScriptLine(run, LineOf(script, "# next1") + 1);
  long next3 = TimeOfScriptLine(run, LineOf(script, "# next3") + 1);
  ASSERT_GT(next1, 0);
  EXPECT_EQ(next3 - next1, 800);
  std::vector<std::string> burst = Opened(ops, next1, next3 + 1500);
  ASSERT_EQ(burst.size(), 1u) << "only the last press plays";
  EXPECT_EQ(burst[0], kNightSky);
  for (const auto& m : ops)
    if (m.op == "open" && m.path == kNightSky) {
      EXPECT_EQ(m.t, next3 + 1000);
      break;
    }
  for (const auto& m : ops)
    if (m.t >= next1 && m.t < next3 + 1000 && m.path == kCold) {
      EXPECT_NE(m.op, "run");
    }

  // Prev after 2 s starts the song again (no new open); before 2 s goes back a song.
  long late = TimeOfScriptLine(run, LineOf(script, "# prev-late") + 1);
  long early = TimeOfScriptLine(run, LineOf(script, "# prev-early") + 1);
  EXPECT_TRUE(Opened(ops, late, early).empty()) << "Prev at 2.5 s restarts";
  bool restarted = false;
  for (const auto& m : ops)
    if (m.t == late && m.op == "run" && m.path == kNightSky) restarted = true;
  EXPECT_TRUE(restarted);
  std::vector<std::string> back = Opened(ops, early, early + 1500);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], kEcho);

  // Repeat off: Echo Valley, night sky, and then playback stops at the end of the queue.
  std::vector<std::string> tail = Opened(ops, early + 1500);
  EXPECT_EQ(tail, (std::vector<std::string>{kNightSky}));
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back().op, "stop");

  // The player screen shows the song with its cover place; the browser is gone.
  Picture playing = ReadPng(run.Shot("playing"));
  Picture artist = ReadPng(run.Shot("artist"));
  ASSERT_TRUE(playing.ok() && artist.ok());
  Picture background = ReadBmp(SkinFile("day", "orb_main_bg.bmp"));
  ASSERT_TRUE(background.ok());
  EXPECT_TRUE(Near(playing.At(240, 44), background.At(240, 44))) << "the main window is in front";
  int covered = 0;
  for (int y = 60; y < 180; y += 4)
    for (int x = 8; x < 104; x += 4)
      if (!Near(artist.At(x, y), background.At(x, y))) ++covered;
  EXPECT_GT(covered, 100) << "the browser's category buttons covered the player before";
  EXPECT_TRUE(run.Kind("msgbox").empty()) << "no \"ooo\" at exit";
}

// The card and MTP mode rebuild the libraries behind the MTP screen; power events stop
// playback and move the battery gauge.
TEST(OrbEndToEnd, CardMtpAndPowerChangesWhilePlaying) {
  std::string dir = MusicDevice("storage");
  std::string script = std::string("wait 500\n") + kArtists + "wait 200\n" + kRow0 + "wait 200\n" + kRow0 +
                       "wait 500\n# card\ncard insert\nwait 300\nshot card-browser\n" +
                       "event MTP_ACTIVATED set\nwait 300\nevent MTP_DEACTIVATED set\nwait 300\nshot after-mtp\n" +
                       // Play again from the card's browser, then resume from suspend.
                       kRow0 + "wait 200\n" + kRow0 + "wait 500\n# resume\npower resume\nwait 300\n" +
                       "power ac on\nwait 200\nshot ac-on\npower ac off\nwait 200\nshot ac-off\n";
  OrbRun run = RunOrb(dir, MusicSeed(4), script);
  ASSERT_EQ(run.status, 0) << dir;
  auto ops = Media(run);

  long card = TimeOfScriptLine(run, LineOf(script, "# card") + 1);
  bool stopped = false;
  for (const auto& m : ops)
    if (m.t == card && m.op == "stop" && m.path == kBorealis) stopped = true;
  EXPECT_TRUE(stopped) << "a card inserted while playing stops playback";

  // The scans, in order: the internal store at start, the card on insertion, both after MTP.
  std::vector<std::string> scans;
  for (const auto& e : run.Kind("trace")) {
    std::string text = e.Str("text");
    if (text.rfind("ORB: library ", 0) == 0) scans.push_back(text.substr(13, text.find(' ', 13) - 13));
  }
  EXPECT_EQ(scans, (std::vector<std::string>{"\\DataStorage", "\\SDMMC", "\\DataStorage", "\\SDMMC"}));

  // The card's song plays from the browser that opened on the card.
  long resume = TimeOfScriptLine(run, LineOf(script, "# resume") + 1);
  std::vector<std::string> fromCard = Opened(ops, card + 1, resume);
  ASSERT_EQ(fromCard.size(), 1u);
  EXPECT_EQ(fromCard[0].rfind("\\SDMMC\\", 0), 0u) << fromCard[0];
  bool resumeStops = false;
  for (const auto& m : ops)
    if (m.t == resume && m.op == "stop") resumeStops = true;
  EXPECT_TRUE(resumeStops) << "a resume from suspend stops playback";

  // The battery gauge shows the charger on AC and the level without it.
  Picture on = ReadPng(run.Shot("ac-on")), off = ReadPng(run.Shot("ac-off"));
  ASSERT_TRUE(on.ok() && off.ok());
  int differ = 0;
  for (int y = 8; y < 32; ++y)
    for (int x = 8; x < 52; ++x)
      if (!Near(on.At(x, y), off.At(x, y))) ++differ;
  EXPECT_GT(differ, 10) << "the gauge follows the AC line";
  EXPECT_TRUE(run.Kind("msgbox").empty());
}

// Browser places for the end-of-queue modes (day skin, browser below the 41-pixel bar).
const char kSongs[] = "tap 55 64\n";
const char kAlbums[] = "tap 55 140\n";
const char kRow1[] = "tap 250 118\n";
const char kRow2[] = "tap 250 164\n";
const char kShuffle[] = "tap 325 255\n";
const char kRepeat[] = "tap 381 255\n";  // one button at a time: off -> track -> all -> off
const char kList[] = "tap 56 233\n";     // the main window's button that opens the browser
const char kPlayPause[] = "tap 240 233\n";

std::vector<MediaOp> At(const std::vector<MediaOp>& ops, long t) {
  std::vector<MediaOp> out;
  for (const auto& m : ops)
    if (m.t == t) out.push_back(m);
  return out;
}

std::vector<long> Completes(const std::vector<MediaOp>& ops, const std::string& path, long from, long to) {
  std::vector<long> out;
  for (const auto& m : ops)
    if (m.op == "complete" && m.path == path && m.t >= from && m.t < to) out.push_back(m.t);
  return out;
}

// The last song of an album: outside pause and resume, then each repeat mode at the end of
// the queue, then shuffle over every song of the store.
TEST(OrbEndToEnd, OutsidePauseAndTheRepeatAndShuffleModesAtTheEndOfTheQueue) {
  std::string dir = MusicDevice("modes");
  std::string script = std::string("wait 500\n") + kAlbums + "wait 200\n" + kRow1 + "wait 200\n" +
                       // Northern Lights: Borealis, Cold Harbour, Drift; Drift is the last.
                       "# drift\n" + kRow2 + "wait 500\n" +
                       "# resume-while-playing\npost ORB 0x60D 1 0\nwait 100\n"
                       "# outside-pause\npost ORB 0x60D 2 0\nwait 3000\n"
                       "# pause-again\npost ORB 0x60D 2 0\nwait 100\n"
                       "# volume\npost ORB 0x60B 150 0\nwait 100\n"
                       "# outside-resume\npost ORB 0x60D 1 0\nwait 100\n"
                       "# user-pause\n" + kPlayPause + "wait 100\n" +
                       "# resume-after-user\npost ORB 0x60D 1 0\nwait 3000\n"
                       "# user-play\n" + kPlayPause + "wait 3500\n" +
                       // Drift ended with repeat off. Repeat track, Drift again.
                       "# repeat-track\n" + kList + "wait 300\n" + kRepeat + "wait 200\n" + kRow2 + "wait 3500\n" +
                       "# repeat-all\n" + kList + "wait 300\n" + kRepeat + "wait 3000\n" +
                       // Shuffle on, still repeat all; a song of all eight starts the queue.
                       "# shuffle\n" + kShuffle + "wait 200\n" + kSongs + "wait 200\n" + kRow0 + "wait 34500\n";
  OrbRun run = RunOrb(dir, MusicSeed(4), script);
  ASSERT_EQ(run.status, 0) << dir;
  auto ops = Media(run);
  auto time = [&](const char* marker) { return TimeOfScriptLine(run, LineOf(script, marker) + 1); };
  const long drift = time("# drift"), resumePlaying = time("# resume-while-playing"),
             outsidePause = time("# outside-pause"), pauseAgain = time("# pause-again"), volume = time("# volume"),
             outsideResume = time("# outside-resume"), userPause = time("# user-pause"),
             resumeAfterUser = time("# resume-after-user"), userPlay = time("# user-play"),
             repeatTrack = time("# repeat-track"), repeatAll = time("# repeat-all"), shuffle = time("# shuffle");
  ASSERT_GT(drift, 0);
  ASSERT_GT(shuffle, repeatAll);

  // Outside pause and resume act only on what an outside pause began; a volume past 100 %
  // reaches nothing.
  EXPECT_TRUE(At(ops, resumePlaying).empty()) << "a resume while playing does nothing";
  auto paused = At(ops, outsidePause);
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_EQ(paused[0].op, "pause");
  EXPECT_TRUE(At(ops, pauseAgain).empty()) << "a second pause would resume the graph";
  EXPECT_TRUE(At(ops, volume).empty()) << "150 % is refused";
  bool resumed = false;
  for (const auto& m : At(ops, outsideResume)) {
    EXPECT_NE(m.op, "open");
    EXPECT_NE(m.op, "volume") << "a resume keeps the volume";
    resumed = resumed || (m.op == "run" && m.path == kDrift);
  }
  EXPECT_TRUE(resumed);
  ASSERT_FALSE(At(ops, userPause).empty());
  EXPECT_EQ(At(ops, userPause).back().op, "pause");
  EXPECT_TRUE(At(ops, resumeAfterUser).empty()) << "the user's pause is not the outside's to undo";
  ASSERT_FALSE(At(ops, userPlay).empty());
  EXPECT_EQ(At(ops, userPlay).back().op, "run");
  for (const auto& m : ops)
    if (m.op == "volume") {
      EXPECT_FALSE(Opened(ops, m.t, m.t + 1).empty()) << "volume only when a song opens, t=" << m.t;
    }

  // Repeat off: Drift plays once, held through both pauses, and playback stops.
  EXPECT_EQ(Opened(ops, drift, repeatTrack), (std::vector<std::string>{kDrift}));
  std::vector<long> firstEnd = Completes(ops, kDrift, drift, repeatTrack);
  ASSERT_EQ(firstEnd.size(), 1u);
  long stopAt = -1;
  for (const auto& m : ops)
    if (m.t >= firstEnd[0] && m.t < repeatTrack) {
      EXPECT_NE(m.op, "run");
      if (m.op == "stop") stopAt = m.t;
    }
  EXPECT_EQ(stopAt, firstEnd[0]) << "the end of the queue stops playback";

  // Repeat track: the tapped Drift ends and starts over from 0 without a new open, then
  // (repeat all by now) plays through once more before the album's first song follows.
  EXPECT_EQ(Opened(ops, repeatTrack, repeatAll), (std::vector<std::string>{kDrift}));
  long open2 = -1;
  for (const auto& m : ops)
    if (m.t >= repeatTrack && m.op == "open") {
      open2 = m.t;
      break;
    }
  std::vector<long> loopEnd = Completes(ops, kDrift, repeatTrack, repeatAll);
  ASSERT_EQ(loopEnd.size(), 1u);
  const long duration = loopEnd[0] - open2;
  EXPECT_GT(duration, 2500);
  bool rewound = false;
  for (const auto& m : At(ops, loopEnd[0])) rewound = rewound || (m.op == "seek" && m.path == kDrift && m.value == 0);
  EXPECT_TRUE(rewound);
  // The paused times held the song's place: it ended one duration of playing after it opened.
  EXPECT_EQ(firstEnd[0] - drift, duration + (outsideResume - outsidePause) + (userPlay - userPause));

  // Repeat all: from the last song to the first.
  std::vector<long> allEnd = Completes(ops, kDrift, repeatAll, shuffle);
  ASSERT_EQ(allEnd.size(), 1u);
  EXPECT_EQ(allEnd[0] - loopEnd[0], duration) << "Drift played again in full";
  EXPECT_EQ(Opened(ops, repeatAll, shuffle), (std::vector<std::string>{kBorealis}));
  EXPECT_EQ(Opened(ops, allEnd[0], allEnd[0] + 1), (std::vector<std::string>{kBorealis}));

  // Shuffle with repeat all: the tapped song, then each of the other seven once; the next
  // pass starts from a new order and never replays the song just heard.
  std::vector<std::string> shuffled = Opened(ops, shuffle);
  ASSERT_GE(shuffled.size(), 11u);
  std::vector<std::string> pass(shuffled.begin(), shuffled.begin() + 8);
  std::vector<std::string> unique = pass;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(unique.size(), 8u) << "every song of the queue once";
  for (const auto& p : pass) EXPECT_EQ(p.rfind("\\DataStorage\\Music\\", 0), 0u) << p;
  std::vector<std::string> next(shuffled.begin() + 8, shuffled.begin() + 11);
  for (const auto& p : next) EXPECT_NE(p, pass.back());
  EXPECT_NE(next[0], next[1]);
  EXPECT_NE(next[1], next[2]);
  EXPECT_NE(next[0], next[2]);
  EXPECT_EQ(pass[0], kAcorn) << "the tapped song (row 0) plays first";
  const std::vector<std::string> listed = {kAcorn, kBorealis, kCold, kDrift, kEcho, kMaple, kNightSky, kMoonlight};
  EXPECT_NE(pass, listed) << "the play order is not the list's";
  EXPECT_TRUE(run.Kind("msgbox").empty());
}

// Real time, once: GStreamer decodes the demo MP3 to its end and the player stops there.
TEST(OrbEndToEnd, RealTimePlaysAnMp3ToItsEnd) {
  std::string dir = MusicDevice("realtime");
  std::ofstream(dir + "/seed.txt") << MusicSeed(4);
  std::ofstream(dir + "/script.txt") << std::string("wait 500\n") + kAlbums + "idle\n" + kRow1 + "idle\n" + kRow2 +
                                            "idle\nwait 9000\n";  // a clip of three seconds, with room for a loaded machine
  std::string cmd = "exec " + std::string(ORB_PATH) + " --device " + dir + "/device --seed " + dir +
                    "/seed.txt --journal " + dir + "/journal.jsonl --script " + dir + "/script.txt 2>" + dir +
                    "/stderr.txt";
  ASSERT_EQ(plat::testing::WaitFor(plat::testing::Spawn(cmd)), 0) << dir;
  OrbRun run;
  run.journal = plat::Journal::ParseFile(dir + "/journal.jsonl");
  auto ops = Media(run);
  long run0 = -1, end = -1;
  for (const auto& m : ops) {
    EXPECT_NE(m.op, "error") << m.path;
    if (m.op == "run" && m.path == kDrift && run0 < 0) run0 = m.t;
    if (m.op == "complete" && m.path == kDrift) end = m.t;
  }
  EXPECT_EQ(Opened(ops), (std::vector<std::string>{kDrift}));
  ASSERT_GT(run0, 0);
  ASSERT_GT(end, run0) << "the clip plays to its end";
  EXPECT_GE(end - run0, 2500) << "three seconds of audio take their time";
  EXPECT_EQ(ops.back().op, "stop") << "repeat off: the last song of the album ends the queue";
}

// ---- The controller's paths -------------------------------------------------------------------

const char kStop[] = "tap 332 233\n";
// The position slider: 226..396 across, 155..171 down; its middle is about half the song.
const char kPositionMiddle[] = "tap 311 163\n";
const long kBorealisMs = 3060;  // the demo clip, as long as its frames make it

// Starts Borealis from the artist list; what follows in the script happens while it plays.
std::string PlayBorealis() {
  return std::string("wait 500\n") + kArtists + "wait 200\n" + kRow0 + "wait 200\n" + kRow0;
}

// When the script line after `marker` ran.
long TimeOfMarker(const OrbRun& run, const std::string& script, const char* marker) {
  return TimeOfScriptLine(run, LineOf(script, marker) + 1);
}

std::vector<MediaOp> Ops(const std::vector<MediaOp>& ops, const std::string& op, long from, long to = 1L << 40) {
  std::vector<MediaOp> out;
  for (const auto& m : ops)
    if (m.op == op && m.t >= from && m.t < to) out.push_back(m);
  return out;
}

// A Stop or a resume from suspend between a Next and its delayed start: nothing plays
// after it. With nothing in between the next song starts a second after the press.
TEST(OrbEndToEnd, StopAndResumeCancelThePlayThatANextPressHasPending) {
  const struct {
    const char* name;
    std::string between;
    bool plays;
  } cases[] = {
      {"nothing", "wait 1\n", true},
      {"stop", kStop, false},
      {"resume", "power resume\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MusicDevice(std::string("pending-") + c.name);
    std::string script = PlayBorealis() + "wait 500\n# next\n" + kNext + "wait 300\n" + c.between + "wait 2500\n";
    OrbRun run = RunOrb(dir, MusicSeed(4), script);
    ASSERT_EQ(run.status, 0) << dir;
    auto ops = Media(run);
    const long next = TimeOfMarker(run, script, "# next");
    ASSERT_GT(next, 0);
    if (c.plays) {
      EXPECT_EQ(Opened(ops, next), (std::vector<std::string>{kCold}));
      ASSERT_EQ(Ops(ops, "run", next).size(), 1u);
      EXPECT_EQ(Ops(ops, "run", next)[0].t, next + 1000);
    } else {
      EXPECT_TRUE(Opened(ops, next).empty()) << "nothing opens after the cancel";
      EXPECT_TRUE(Ops(ops, "run", next).empty()) << "nothing runs after the cancel";
    }
  }
}

// Holding Next or Prev pauses the song at the first auto-repeat and moves the slider a
// step per repeat; the release seeks there and plays on. Nothing else opens.
TEST(OrbEndToEnd, HoldingNextOrPrevSeeksAndTheReleaseResumes) {
  const struct {
    const char* name;
    int x;
    int direction;
  } cases[] = {{"next", 424, +1}, {"prev", 148, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MusicDevice(std::string("hold-") + c.name);
    const std::string at = std::to_string(c.x) + " 233\n";
    std::string script = PlayBorealis() + "wait 300\n# down\ndown " + at + "wait 1500\n# up\nup " + at + "wait 4000\n";
    OrbRun run = RunOrb(dir, MusicSeed(4), script);
    ASSERT_EQ(run.status, 0) << dir;
    auto ops = Media(run);
    const long down = TimeOfMarker(run, script, "# down");
    const long up = TimeOfMarker(run, script, "# up");
    ASSERT_GT(down, 0);
    auto started = Ops(ops, "run", 0, down);
    ASSERT_FALSE(started.empty());
    const long playing = started.back().t;

    // Held: paused at the first repeat, no seek and no other song yet.
    auto paused = Ops(ops, "pause", down, up);
    ASSERT_EQ(paused.size(), 1u);
    EXPECT_GE(paused[0].t, down + 500);
    EXPECT_TRUE(Ops(ops, "seek", down, up).empty());
    EXPECT_TRUE(Ops(ops, "complete", down, up).empty());

    // Released: a seek to the slider's place, on the side of the held button, then play.
    auto seeks = Ops(ops, "seek", up, up + 1);
    ASSERT_EQ(seeks.size(), 1u);
    const long heldAt = paused[0].t - playing;  // where the song was paused
    if (c.direction > 0)
      EXPECT_GT(seeks[0].value, heldAt - 200) << "Next moves on";
    else
      EXPECT_LT(seeks[0].value, heldAt - 100) << "Prev moves back";
    ASSERT_EQ(Ops(ops, "run", up, up + 1).size(), 1u);
    // The song plays out from there, and no other song was opened by the release.
    auto complete = Ops(ops, "complete", up);
    ASSERT_FALSE(complete.empty());
    EXPECT_EQ(complete[0].path, kBorealis);
    EXPECT_NEAR(complete[0].t - up, kBorealisMs - seeks[0].value, 10);
    EXPECT_EQ(Opened(ops, down, complete[0].t), std::vector<std::string>{});
  }
}

// A tap on the position slider while the user has paused: the song moves there and
// stays paused until Play.
TEST(OrbEndToEnd, SeekingWhilePausedStaysPausedAtTheNewPlace) {
  std::string dir = MusicDevice("seek-paused");
  std::string script = PlayBorealis() + "wait 500\n" + kPlayPause + "wait 300\n# seek\n" + kPositionMiddle +
                       "wait 2000\n# play\n" + kPlayPause + "wait 3000\n";
  OrbRun run = RunOrb(dir, MusicSeed(4), script);
  ASSERT_EQ(run.status, 0) << dir;
  auto ops = Media(run);
  const long seek = TimeOfMarker(run, script, "# seek");
  const long play = TimeOfMarker(run, script, "# play");
  ASSERT_GT(seek, 0);

  auto seeks = Ops(ops, "seek", seek, play);
  ASSERT_EQ(seeks.size(), 1u);
  EXPECT_NEAR(seeks[0].value, kBorealisMs / 2, kBorealisMs / 10) << "the middle of the slider";
  EXPECT_TRUE(Ops(ops, "run", seek, play).empty()) << "still paused";
  EXPECT_TRUE(Ops(ops, "complete", seek, play).empty());
  ASSERT_FALSE(Ops(ops, "run", play, play + 1).empty());
  auto complete = Ops(ops, "complete", play);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_NEAR(complete[0].t - play, kBorealisMs - seeks[0].value, 10) << "played on from the new place";
}

// Songs that do not open are skipped to the next one that does; when none does, playback
// stops after one round, in every repeat mode.
TEST(OrbEndToEnd, EntriesThatDoNotOpenAreSkippedAndAQueueOfThemGivesUp) {
  const std::string kBroken = "This is a text file, not a song.\n";
  const char kA[] = "\\DataStorage\\Music\\a broken.mp3";
  const char kB[] = "\\DataStorage\\Music\\b broken.mp3";
  const char kGood[] = "\\DataStorage\\Music\\c.mp3";  // titled Borealis: after both by title
  const struct {
    const char* name;
    bool withGood;
    int repeatTaps;  // off -> track -> all
    std::vector<std::string> opened;
  } cases[] = {
      {"skips", true, 0, {kA, kB, kGood}},
      {"off", false, 0, {kA, kB}},
      {"track", false, 1, {kA, kB}},
      {"all", false, 2, {kA, kB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/broken-") + c.name);
    MakeDevice(dir);
    fs::create_directories(dir + "/device/DataStorage/Music");
    std::ofstream(dir + "/device/DataStorage/Music/a broken.mp3") << kBroken;
    std::ofstream(dir + "/device/DataStorage/Music/b broken.mp3") << kBroken;
    if (c.withGood)
      fs::copy_file(std::string(DEMO_MUSIC_DIR) + "/DataStorage/Music/Aurora Lane/Northern Lights/01 Borealis.mp3",
                    dir + "/device/DataStorage/Music/c.mp3");
    std::string script = "wait 500\n";
    for (int i = 0; i < c.repeatTaps; ++i) script += std::string(kRepeat) + "wait 200\n";
    script += std::string(kSongs) + "wait 200\n# play\n" + kRow0 + "wait 4000\nshot end\n";
    OrbRun run = RunOrb(dir, MusicSeed(4), script);
    ASSERT_EQ(run.status, 0) << dir;
    auto ops = Media(run);
    EXPECT_EQ(Opened(ops), c.opened);
    auto runs = Ops(ops, "run", 0);
    if (c.withGood) {
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].path, kGood);
    } else {
      EXPECT_TRUE(runs.empty()) << "nothing plays";
    }
    EXPECT_TRUE(run.Kind("msgbox").empty());
  }
}

}  // namespace

namespace {

// Asked to quit as its shell would, ORB runs its exit steps whatever it is doing: the
// screen-tap sound is back at level 2 and the process ends by itself, with code 0.
TEST(OrbEndToEnd, QuitRestoresScreenTapsAndEndsTheProgram) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"browsing", "wait 500\n"},
      {"playing", std::string("wait 500\n") + kArtists + "wait 200\n" + kRow0 + "wait 200\n" + kRow0 +
                      "wait 500\ncard insert\nwait 300\n" + kRow0 + "wait 200\n" + kRow0 + "wait 500\n"},
      {"mtp-mode", "wait 500\nevent MTP_ACTIVATED set\nwait 300\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = MusicDevice(std::string("quit-") + c.name);
    OrbRun run = RunOrb(dir, MusicSeed(4), c.script + "quit\nshot too-late\n");
    EXPECT_EQ(run.status, 0) << dir;
    std::vector<long long> screen;
    std::uint64_t lastWrite = 0;
    for (const auto& e : run.Kind("reg.write"))
      if (e.Str("value") == "Screen") {
        screen.push_back(e.Int("data"));
        lastWrite = e.t;
      }
    EXPECT_EQ(screen, (std::vector<long long>{0, 2}));
    auto exits = run.Kind("exit");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].Int("code"), 0);
    EXPECT_GE(exits[0].t, lastWrite);
    EXPECT_TRUE(run.Kind("quit.timeout").empty());
    EXPECT_TRUE(run.Kind("shot").empty());
  }
}

}  // namespace
