// DUX as the shell, the notification library and the GPS receiver meet it: run by the
// runner on virtual time, checked on the journal and the screen.
#include <gtest/gtest.h>

#include "dux_test_util.h"
#include "testing/device_test.h"

namespace {

using duxtest::DuxRun;
using duxtest::kQuit;
using duxtest::RunDux;

const std::int64_t kStatusRequest = 0x1B2068, kCommandB8 = 0x1B20B8, kCommandA8 = 0x1B20A8;

bool Acked(const plat::JournalEntry& e, std::int64_t w, std::int64_t l) {
  return e.Int("wparam") == w && e.Int("lparam") == l;
}

TEST(DuxProgram, StartsAnswersTheShellAndEndsCleanly) {
  std::string dir = plat::testing::ScratchDir();
  // The shot waits past the start-up scan's 300 ms, whose end would race it.
  DuxRun run = RunDux(dir, "",
                      "wait 500\nshot start\n"
                      // Play and stop alike leave playback and are acknowledged.
                      "post DUX WM_TESSEL_COMMAND_APP 1 0\nwait 300\n"
                      "post DUX WM_TESSEL_COMMAND_APP 0 0\nwait 300\n"
                      // Switching out while the play page is not shown, and a skin
                      // reload (no skins yet): neither answers the shell.
                      "post DUX WM_TESSEL_DUX_SWITCHINGOUT 0 0\npost DUX WM_TESSEL_SET_SKIN 0 0\nwait 300\n"
                      // A stray WM_FIRE_EVENT carries an address nobody handed off.
                      "send DUX 0x8718 0x7fff00001234 0\npost DUX 0x8718 1 0\n"
                      "post DUX 0x8009 0 0\nwait 100\n" +
                          std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.Where("script.error", "", "").size(), 0u);  // the window "DUX" was there for every post

  auto shown = run.Where("window", "op", "show");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].Str("title"), "DUX");
  // The main dialog covers the whole screen with its plain face (no page is shown yet).
  const plat::testing::Picture screen = plat::testing::ReadPng(run.Shot("start"));
  ASSERT_EQ(screen.width, 480);
  ASSERT_EQ(screen.height, 272);
  const std::vector<int> all = screen.Region(0, 0, 480, 272);
  EXPECT_NE(all[0], 0);
  for (int p : all) ASSERT_EQ(p, all[0]);

  // At start the player gives the screen back to the shell; reading the internal store
  // then takes it for the mtp page and gives it back. Each command then leaves playback
  // (which gives it back again) and is answered (1, 2).
  auto source = run.ToShell("WM_TESSEL_ACK_SOURCE");
  ASSERT_EQ(source.size(), 5u);
  const int given[] = {1, 0, 1, 1, 1};
  for (size_t i = 0; i < source.size(); ++i) EXPECT_TRUE(Acked(source[i], given[i], 2)) << source[i].line;
  auto acks = run.ToShell("WM_TESSEL_ACK_APP");
  ASSERT_EQ(acks.size(), 2u);
  for (const auto& e : acks) EXPECT_TRUE(Acked(e, 1, 2)) << e.line;
  EXPECT_LT(source[3].t, acks[0].t);

  // The click sound is the program's WAVE.
  auto sounds = run.Where("sound", "", "");
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_TRUE(sounds[0].Bool("ok"));

  // The whole exit path ran: the library let go, the port closed, the program ended.
  EXPECT_EQ(run.Where("notify", "op", "deregister").size(), 1u);
  EXPECT_EQ(run.Where("stream", "op", "close").size(), 1u);
  auto exits = run.Where("exit", "", "");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].Int("code"), 0);
  // Every thread ended on its own: none had to be asked.
  EXPECT_TRUE(run.Where("thread", "op", "terminate").empty());
}

TEST(DuxProgram, NotificationsGetTheirReactions) {
  std::string dir = plat::testing::ScratchDir();
  DuxRun run = RunDux(dir, "",
                      "wait 300\nnotify 1\nwait 300\n"
                      "notify 4 1\nwait 300\n"
                      "notify 4 3\nwait 300\n"
                      "notify 4 2\nwait 300\n"
                      "notify 9 1\nwait 300\n" +
                          std::string(kQuit));
  ASSERT_EQ(run.status, 0);
  auto registered = run.Where("notify", "op", "register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Int("client"), 79);
  EXPECT_EQ(registered[0].Int("options"), 0);
  EXPECT_EQ(registered[0].Int("message"), 0x8900);

  // What follows each delivery, up to the next: the library's answer and the signal
  // to the system dialog's owner.
  struct Reaction {
    int code, detail;
    size_t responds, signals;
  };
  const Reaction expected[] = {{1, 0, 1, 1}, {4, 1, 0, 1}, {4, 3, 0, 1}, {4, 2, 0, 0}, {9, 1, 0, 0}};
  std::vector<Reaction> seen;
  for (const auto& e : run.journal) {
    if (e.kind == "notify" && e.Str("op") == "deliver") {
      EXPECT_TRUE(e.Bool("registered"));
      seen.push_back({static_cast<int>(e.Int("code")), static_cast<int>(e.Int("detail")), 0, 0});
    } else if (!seen.empty() && e.kind == "notify" && e.Str("op") == "respond") {
      EXPECT_EQ(e.Int("what"), 1);
      EXPECT_EQ(e.Int("answer"), 1);
      ++seen.back().responds;
    } else if (!seen.empty() && e.kind == "event" && e.Str("name") == "_APP_SYNC_EVENT_NAME_" &&
               e.Str("op") == "set") {
      ++seen.back().signals;
    }
  }
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].code, expected[i].code);
    EXPECT_EQ(seen[i].detail, expected[i].detail);
    EXPECT_EQ(seen[i].responds, expected[i].responds) << "notification " << i;
    EXPECT_EQ(seen[i].signals, expected[i].signals) << "notification " << i;
  }
  // Nothing was playing: no pause and no leaving playback for the shell to hear of,
  // only the start and the reading of the internal store.
  EXPECT_EQ(run.ToShell("WM_TESSEL_ACK_SOURCE").size(), 3u);
}

TEST(DuxProgram, TheGpsPortComesFromTheRegistry) {
  // A value the driver does not serve: the open fails and the player runs without a port.
  const struct {
    const char* seed;
    const char* port;
    bool opens;
  } cases[] = {
      {"", "COM7:", true},
      {"[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\GPS]\nIndex = dword:3\n", "COM3:", true},
      {"[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\GPS]\nOther = dword:3\n", "COM7:", true},
      {"[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\GPS]\nIndex = dword:0xFFFFFFFF\n", "COM-1:", false},
      {"[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\GPS]\nIndex = sz:\"a long port name\"\n", "COM7:", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run = RunDux(plat::testing::ScratchDir("/" + std::to_string(n++)), c.seed, kQuit);
    ASSERT_EQ(run.status, 0) << c.seed;
    auto opens = run.Where("stream", "op", "open");
    ASSERT_EQ(opens.size(), 1u) << c.seed;
    EXPECT_EQ(opens[0].Str("name"), c.port);
    EXPECT_EQ(opens[0].Bool("ok"), c.opens);
    EXPECT_EQ(run.Ioctls(kStatusRequest).size(), c.opens ? 1u : 0u);
    EXPECT_EQ(run.Where("stream", "op", "close").size(), c.opens ? 1u : 0u);
    EXPECT_EQ(run.Where("exit", "", "").size(), 1u);
  }
}

TEST(DuxProgram, TheHoldBitHoldsTheStartAndIsReleasedAtExit) {
  const struct {
    const char* head;
    bool held;
  } cases[] = {{"gps hold on\n", true}, {"gps status 0xFFFFFFFE\n", false}, {"", false}};
  int n = 0;
  for (const auto& c : cases) {
    DuxRun run = RunDux(plat::testing::ScratchDir("/" + std::to_string(n++)), "",
                        std::string(c.head) + "wait 2000\n" + kQuit);
    ASSERT_EQ(run.status, 0) << c.head;
    auto status = run.Ioctls(kStatusRequest);
    auto b8 = run.Ioctls(kCommandB8), a8 = run.Ioctls(kCommandA8);
    auto restart = run.Where("event", "name", "MC_None_Auto_Restart");
    long closed = run.IndexOf("msg", "msg", "WM_CLOSE");
    ASSERT_EQ(status.size(), 1u);
    if (!c.held) {
      EXPECT_TRUE(b8.empty()) << c.head;
      EXPECT_TRUE(a8.empty()) << c.head;
      EXPECT_TRUE(restart.empty()) << c.head;
      continue;
    }
    // Set before the dialog, B8 about 1,500 ms after the status read, the dialog after.
    ASSERT_EQ(b8.size(), 1u);
    ASSERT_EQ(a8.size(), 1u);
    ASSERT_EQ(restart.size(), 2u);
    EXPECT_EQ(restart[0].Str("op"), "set");
    EXPECT_EQ(b8[0].t - status[0].t, 1500u);
    long shown = run.IndexOf("window", "op", "show");
    EXPECT_LT(run.IndexOf("ioctl", "name", "COM7:"), shown);
    EXPECT_GE(run.Where("window", "op", "show")[0].t, b8[0].t);
    // A8 only at exit; the event is reset after it and before the program ends.
    EXPECT_GT(a8[0].t, b8[0].t);
    long a8At = -1;
    for (size_t i = 0; i < run.journal.size(); ++i)
      if (run.journal[i].kind == "ioctl" && run.journal[i].Int("code") == kCommandA8) a8At = static_cast<long>(i);
    EXPECT_GT(a8At, closed);
    EXPECT_EQ(restart[1].Str("op"), "reset");
    EXPECT_GT(run.IndexOf("event", "op", "reset"), a8At);
  }
}

// A tap where no page covers the main dialog ends the program through its exit path.
TEST(DuxProgram, ATapOnTheBareMainDialogEndsTheProgram) {
  std::string dir = plat::testing::ScratchDir();
  DuxRun run = RunDux(dir, "", "gps hold on\nwait 2000\ntap 240 136\nwait 1000\n");
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.Ioctls(kCommandA8).size(), 1u);
  EXPECT_EQ(run.Where("notify", "op", "deregister").size(), 1u);
  ASSERT_EQ(run.Where("exit", "", "").size(), 1u);
  EXPECT_LT(run.IndexOf("script", "command", "tap 240 136"), run.IndexOf("exit", "", ""));
}

}  // namespace
