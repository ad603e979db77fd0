// The skin switch as a person uses it: picked and started by taps under the runner, on
// its own on virtual time, and beside the real video player on real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/device_test.h"
#include "testing/program_run.h"

namespace {

using plat::JournalEntry;
using plat::testing::ProgramRun;

// Where a person taps on the centred dialog (found on its screenshots).
const char kPickHalfSecondAndTen[] =
    "tap 321 101\nwait 100\ntap 200 163\nwait 100\n"   // time box: "0.5s"
    "tap 321 146\nwait 100\ntap 200 208\nwait 100\n";  // count box: "10"
const char kTapStart[] = "tap 187 189\n";

std::vector<JournalEntry> SkinPosts(const ProgramRun& run) {
  std::vector<JournalEntry> out;
  for (const JournalEntry& e : run.Where("msg", "msg", "WM_TESSEL_SET_SKIN"))
    if (e.Str("from") == "skinswitch" && e.Str("to") == "DUX") out.push_back(e);
  return out;
}

// The Start button's face: its text is grey while it is disabled.
bool StartLooksEnabled(const plat::testing::Picture& shot) {
  int darkest = 255;
  for (int y = 183; y < 196; ++y)
    for (int x = 170; x < 205; ++x) darkest = std::min(darkest, shot.At(x, y).Brightness());
  return darkest < 60;
}

TEST(SkinSwitchProgram, PickedByTapsItWaitsForThePlayerAndEndsOnOkOrCancel) {
  for (const char* key : {"VK_RETURN", "VK_ESCAPE"}) {
    SCOPED_TRACE(key);
    const std::string dir = plat::testing::ScratchDir(std::string("/") + key);
    ProgramRun run =
        plat::testing::RunProgram(SKINSWITCH_PATH, dir, "[HKEY_CURRENT_USER\\Software\\DUX]\nCurrentSkinID = dword:3\n",
                                  std::string("wait 200\nshot start\n") + kPickHalfSecondAndTen + kTapStart +
                                      "wait 100\nshot started\nwait 5000\nkey " + key + "\nwait 100\n");
    ASSERT_EQ(run.status, 0);
    auto start = plat::testing::ReadPng(run.Shot("start")), started = plat::testing::ReadPng(run.Shot("started"));
    ASSERT_TRUE(start.ok() && started.ok());
    EXPECT_TRUE(StartLooksEnabled(start));
    EXPECT_FALSE(StartLooksEnabled(started));
    // The boxes show what was picked: their fields changed.
    EXPECT_NE(start.Region(150, 94, 310, 110), started.Region(150, 94, 310, 110));
    EXPECT_NE(start.Region(150, 139, 310, 155), started.Region(150, 139, 310, 155));
    // No window titled "DUX": the skin id is left as it was and nothing is posted.
    EXPECT_TRUE(run.Where("reg.write").empty());
    EXPECT_TRUE(SkinPosts(run).empty());
    // The key ended the dialog and the program, before the script ran out.
    std::vector<JournalEntry> closed;
    for (const JournalEntry& e : run.Where("window", "title", "skinswitch"))
      if (e.Str("op") == "destroy") closed.push_back(e);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].t, 5700u);
    EXPECT_TRUE(run.Where("script.end").empty());
    ASSERT_EQ(run.Where("exit").size(), 1u);
  }
}

#if defined(DUX_PATH) && defined(DUX_PROGRAM_DIR) && defined(DEMO_REGISTRY)

// The skin sets DUX began to load before journal entry `upTo` (the subkeys it read its
// skin path from), with the time each load began.
struct SkinLoad {
  int id;
  std::uint64_t t;
};
std::vector<SkinLoad> SkinLoadsBefore(const std::vector<JournalEntry>& journal, size_t upTo) {
  std::vector<SkinLoad> loads;
  for (size_t i = 0; i < upTo; ++i)
    if (journal[i].kind == "reg.read" && journal[i].Str("value") == "SkinPath") {
      const std::string key = journal[i].Str("key");
      loads.push_back({std::stoi(key.substr(key.rfind('\\') + 1), nullptr, 16), journal[i].t});
    }
  return loads;
}

// The video list's middle: white in the day skin, dark grey in the night skin, black
// where the page is not painted yet (on real time a screenshot may come between a
// page's windows and their paint).
enum class Looks { Day, Night, Unpainted };
Looks SkinLooks(const plat::testing::Picture& shot) {
  const int brightness = shot.At(200, 130).Brightness();
  return brightness > 128 ? Looks::Day : brightness > 8 ? Looks::Night : Looks::Unpainted;
}
Looks SkinOf(int id) { return id % 2 == 0 ? Looks::Day : Looks::Night; }

TEST(SkinSwitchProgram, BesideTheRealPlayerEachStepReskinsIt) {
  namespace fs = std::filesystem;
  const std::string dir = plat::testing::ScratchDir("/two");
  fs::create_directories(dir + "/device/DataStorage");
  fs::create_directories(dir + "/device/ResidentFlash");
  fs::copy(DUX_PROGRAM_DIR, dir + "/device/ResidentFlash/DUX", fs::copy_options::recursive);
  // On real time the steps come as they will: five seconds apart (the switch's first
  // choice), so that each set is on screen for a while however slowly the player builds
  // it. The player shoots its screen every quarter second for well over two steps.
  std::string playerScript;
  for (int i = 0; i < 100; ++i) playerScript += "shot dux" + std::to_string(i) + "\nwait 250\n";
  playerScript += "quit\n";
  // Started from its first choices: two steps, then Enter before the third.
  const std::string switchScript = std::string("shot switch\n") + kTapStart + "wait 12500\nkey VK_RETURN\n";
  std::ofstream(dir + "/player.script") << playerScript;
  std::ofstream(dir + "/switch.script") << switchScript;
  const std::string device = " --device " + dir + "/device";
  const pid_t player = plat::testing::Spawn("exec " + std::string(DUX_PATH) + device + " --seed " + DEMO_REGISTRY +
                                            " --journal " + dir + "/player.jsonl --script " + dir +
                                            "/player.script --shots " + dir + "/shots 2>" + dir + "/player.err");
  // The player is up once its start-up listing is done and its browser is back on top
  // (the listing's page hidden); the switch starts then, as a person would start it.
  auto upAt = [](const std::vector<JournalEntry>& journal) {
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].kind == "window" && journal[i].Str("op") == "hide" && journal[i].Str("title") == "mtp") return i;
    return journal.size();
  };
  const bool up = plat::testing::Eventually([&] {
    const auto journal = plat::Journal::ParseFile(dir + "/player.jsonl");
    return upAt(journal) < journal.size();
  });
  ASSERT_TRUE(up) << "see " << dir;
  const pid_t skinSwitch = plat::testing::Spawn("exec " + std::string(SKINSWITCH_PATH) + device + " --journal " + dir +
                                                "/switch.jsonl --script " + dir + "/switch.script --shots " + dir +
                                                "/shots 2>" + dir + "/switch.err");
  ASSERT_EQ(plat::testing::WaitFor(skinSwitch), 0) << "see " << dir;
  ASSERT_EQ(plat::testing::WaitFor(player), 0) << "see " << dir;

  ProgramRun switchRun;
  switchRun.journal = plat::Journal::ParseFile(dir + "/switch.jsonl");
  auto posts = SkinPosts(switchRun);
  ASSERT_EQ(posts.size(), 2u);
  for (const JournalEntry& p : posts) EXPECT_TRUE(p.Int("wparam") == 0 && p.Int("lparam") == 0);
  std::vector<std::int64_t> written;
  for (const JournalEntry& w : switchRun.Where("reg.write", "value", "CurrentSkinID")) written.push_back(w.Int("data"));
  EXPECT_EQ(written, (std::vector<std::int64_t>{1, 2}));

  // The player re-read its skin set on each post: ids 0 (its start), 1, 2.
  const auto journal = plat::Journal::ParseFile(dir + "/player.jsonl");
  std::vector<int> loaded;
  for (const SkinLoad& load : SkinLoadsBefore(journal, journal.size())) loaded.push_back(load.id);
  ASSERT_EQ(loaded, (std::vector<int>{0, 1, 2}));

  // Every painted screenshot once the player is up shows the set loaded last before it
  // or, while the new set is still being built, the one before; in order (never a set
  // older than an earlier shot's); and each set on at least one.
  std::vector<bool> seen(3, false);
  int lastShown = 0;
  for (size_t i = upAt(journal); i < journal.size(); ++i) {
    if (journal[i].kind != "shot") continue;
    SCOPED_TRACE(journal[i].Str("name"));
    const auto loads = SkinLoadsBefore(journal, i);
    ASSERT_FALSE(loads.empty());
    auto shot = plat::testing::ReadPng(journal[i].Str("path"));
    ASSERT_TRUE(shot.ok()) << journal[i].Str("path");
    const Looks looks = SkinLooks(shot);
    if (looks == Looks::Unpainted) continue;
    int shown = loads.back().id;
    if (looks != SkinOf(shown)) {
      ASSERT_GE(loads.size(), 2u) << "after set " << shown;
      shown = loads[loads.size() - 2].id;
      EXPECT_EQ(looks, SkinOf(shown)) << "after set " << loads.back().id;
    }
    EXPECT_GE(shown, lastShown);
    lastShown = shown;
    if (shown >= 0 && shown < 3) seen[static_cast<size_t>(shown)] = true;
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true})) << "see " << dir;
}

#endif

}  // namespace
