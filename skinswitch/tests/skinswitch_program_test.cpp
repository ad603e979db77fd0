// The skin switch as a person uses it: picked and started by taps under the runner, on
// its own on virtual time, and beside the real video player on real time.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// From /proc: whether a started program has ended (and waits to be reaped).
bool HasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// From /proc: whether a program has `file` open and none of its threads runs, so that it
// waits, here for the lock that another process holds on that file.
bool WaitsWithOpen(pid_t pid, const std::string& file) {
  const std::string proc = "/proc/" + std::to_string(pid);
  bool open = false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec))
    if (std::filesystem::read_symlink(fd.path(), ec) == file) open = true;
  if (!open) return false;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || line.substr(close + 2, 1) != "S") return false;
  }
  return true;
}

// The skin switch's demo, the player and the switch started at once on a new device, on
// ten new devices together. The test stands in for a further program of each device that
// is making its registry and is slow about it, as on a busy machine: it holds the new
// database's write lock until both programs wait for it (two seconds at most), then lets
// go, and both make the registry at the same moment. The player starts every time.
TEST(SkinSwitchProgram, StartedWithThePlayerOnNewDevicesThePlayerStartsEveryTime) {
  namespace fs = std::filesystem;
  constexpr int kDevices = 10;
  const std::string base = plat::testing::ScratchDir();
  std::ofstream(base + "/player.script") << "idle\nquit\n";
  std::ofstream(base + "/switch.script") << "idle\nkey VK_RETURN\nwait 100\n";
  struct Device {
    std::string dir, registry;
    sqlite3* maker = nullptr;
    pid_t player = -1, skinSwitch = -1;
  };
  std::vector<Device> devices(kDevices);
  auto letGo = [&] {
    for (Device& d : devices) {
      if (d.maker) sqlite3_exec(d.maker, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(d.maker);
      d.maker = nullptr;
    }
  };
  struct LetGo {
    std::function<void()> f;
    ~LetGo() { f(); }
  } atEnd{letGo};

  for (int i = 0; i < kDevices; ++i) {
    Device& d = devices[static_cast<size_t>(i)];
    d.dir = base + "/" + std::to_string(i);
    fs::create_directories(d.dir + "/device/DataStorage");
    fs::create_directories(d.dir + "/device/.device");
    fs::create_directories(d.dir + "/device/ResidentFlash");
    fs::copy(DUX_PROGRAM_DIR, d.dir + "/device/ResidentFlash/DUX", fs::copy_options::recursive);
    d.registry = d.dir + "/device/.device/registry.db";
    ASSERT_EQ(sqlite3_open(d.registry.c_str(), &d.maker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(d.maker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  for (Device& d : devices) {
    const std::string device = " --device " + d.dir + "/device";
    d.player = plat::testing::Spawn("exec " DUX_PATH + device + " --seed " DEMO_REGISTRY " --journal " + d.dir +
                                    "/player.jsonl --script " + base + "/player.script --shots " + d.dir + "/shots 2>" +
                                    d.dir + "/player.err");
    d.skinSwitch =
        plat::testing::Spawn("exec " SKINSWITCH_PATH + device + " --journal " + d.dir + "/switch.jsonl --script " +
                             base + "/switch.script --shots " + d.dir + "/shots 2>" + d.dir + "/switch.err");
  }
  // Every program waits for the lock, or has already given up; the registry's own wait
  // is five seconds, so the lock goes after two in any case.
  using Clock = std::chrono::steady_clock;
  Clock::time_point firstWaiting{};
  plat::testing::Eventually([&] {
    bool all = true;
    for (const Device& d : devices)
      for (pid_t pid : {d.player, d.skinSwitch}) {
        if (HasEnded(pid)) continue;
        if (!WaitsWithOpen(pid, d.registry)) {
          all = false;
        } else if (firstWaiting == Clock::time_point{}) {
          firstWaiting = Clock::now();
        }
      }
    return all || (firstWaiting != Clock::time_point{} && Clock::now() - firstWaiting > std::chrono::seconds(2));
  });
  letGo();

  for (const Device& d : devices) {
    SCOPED_TRACE(d.dir);
    const int playerStatus = plat::testing::WaitFor(d.player), switchStatus = plat::testing::WaitFor(d.skinSwitch);
    auto errors = [&](const char* name) {
      std::ifstream in(d.dir + "/" + name + ".err");
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(playerStatus, 0) << errors("player");
    EXPECT_EQ(switchStatus, 0) << errors("switch");
    ProgramRun player;
    player.journal = plat::Journal::ParseFile(d.dir + "/player.jsonl");
    bool shown = false;
    for (const JournalEntry& e : player.Where("window", "title", "DUX")) shown = shown || e.Str("op") == "show";
    EXPECT_TRUE(shown);
    const auto exits = player.Where("exit");
    EXPECT_TRUE(exits.size() == 1 && exits[0].Int("code") == 0);
  }
}

#endif

}  // namespace
