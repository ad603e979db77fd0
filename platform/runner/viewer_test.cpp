// The desktop window as a person ends it: closed (the window manager's delete request)
// or destroyed by another client, typed into, keys held, and its message boxes answered,
// on a private X server. Skipped where Xvfb is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/journal.h"
#include "testing/device_test.h"
#include "testing/virtual_display.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using plat::testing::Eventually;
using plat::testing::ExitStatus;
using plat::testing::Spawn;

namespace {

bool Seen(const std::string& dir, const std::string& kind, const std::string& field, const std::string& value) {
  for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl"))
    if (e.kind == kind && e.Str(field) == value) return true;
  return false;
}

// On a 1024x768 display: the device's screen at twice its size fits.
class ViewerTest : public plat::testing::VirtualDisplayTest {
 protected:
  ViewerTest() : VirtualDisplayTest(1024, 768) {}

  // The test program in the window on a fresh device below `dir`; `env` goes before it.
  pid_t StartRunner(const std::string& dir, const std::string& env = "") {
    fs::create_directories(dir + "/device");
    return Spawn("exec env " + display_.Env() + " " + env + " " + TESTAPP_PATH + " --device " + dir +
                 "/device --virtual-time --window --journal " + dir + "/journal.jsonl 2>" + dir + "/stderr.txt");
  }
  // Its window: titled with the program and the device folder.
  Window FindDeviceWindow(const std::string& dir) { return display_.FindWindow("runner_testapp (" + dir + "/device)"); }
};

TEST_F(ViewerTest, ClosingOrDestroyingTheWindowEndsTheProgramAsQuitDoes) {
  const struct {
    const char* name;
    bool destroy;
    const char* env;
    int status;
    int exitCode;  // -1: the program never ended
  } cases[] = {
      {"closed", false, "", 0, 0},
      {"destroyed", true, "", 0, 0},
      {"closed-failing", false, "RUNNER_TESTAPP_EXIT_CODE=3", 1, 3},
      {"closed-stuck", false, "RUNNER_TESTAPP_STUCK=1", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    pid_t runner = StartRunner(dir, c.env);
    Window w = FindDeviceWindow(dir);
    ASSERT_NE(w, 0u);
    if (c.destroy) {
      XDestroyWindow(display_.x(), w);
      XFlush(display_.x());
    } else {
      display_.Close(w);
    }
    EXPECT_EQ(ExitStatus(runner), c.status);

    std::ifstream in(dir + "/stderr.txt");
    std::string err((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
    int exitCode = -1;
    bool quit = false;
    for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl")) {
      if (e.kind == "script" && e.Str("from") == "window" && e.Str("command") == "quit") quit = true;
      if (e.kind == "exit") exitCode = static_cast<int>(e.Int("code"));
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(exitCode, c.exitCode);
  }
}

// Keys typed into the window: a device key reaches the program, a control runs as the
// script command it stands for, journaled as from the window.
TEST_F(ViewerTest, KeysReachTheProgramAndControlsRunAsScriptCommands) {
  std::string dir = plat::testing::ScratchDir();
  pid_t runner = StartRunner(dir);
  Window w = FindDeviceWindow(dir);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(display_.Size(w), std::make_pair(960, 544)) << "the device's screen at twice its size";
  display_.Key(w, XK_space);
  display_.Key(w, XK_F2);
  display_.Key(w, XK_F3);
  display_.Key(w, XK_F4);
  auto seen = [&](const std::string& kind, const std::string& field, const std::string& value) {
    return Seen(dir, kind, field, value);
  };
  // The window works asynchronously: wait (a bounded while) for the last effect.
  Eventually([&] { return seen("script", "command", "power battery 70"); });
  Eventually([&] { return seen("trace", "text", "key 179"); });
  display_.Close(w);
  EXPECT_EQ(ExitStatus(runner), 0);

  EXPECT_TRUE(seen("trace", "text", "key 179")) << "Space is the device's play/pause key";
  std::vector<std::string> commands;
  for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl"))
    if (e.kind == "script" && e.Str("from") == "window") commands.push_back(e.Str("command"));
  EXPECT_EQ(commands, (std::vector<std::string>{"card insert", "power ac on", "power battery 70", "quit"}));
  EXPECT_TRUE(seen("card", "op", "insert"));
  EXPECT_TRUE(fs::exists(dir + "/device/SDMMC"));
}

// Keys held down as a person holds them, the server repeating them meanwhile: a device
// key is one press, repeats marked as such, and one release; a control acts once.
TEST_F(ViewerTest, AHeldKeyIsOnePressRepeatsAndOneRelease) {
  std::string dir = plat::testing::ScratchDir();
  pid_t runner = StartRunner(dir);
  Window w = FindDeviceWindow(dir);
  ASSERT_NE(w, 0u);
  // About two seconds each at the server's usual rate.
  ASSERT_TRUE(display_.HoldKey(w, XK_Left, 25));
  ASSERT_TRUE(display_.HoldKey(w, XK_F4, 25));
  display_.Key(w, XK_F5);  // after the held keys' events: back to the battery's 80 %
  EXPECT_TRUE(Eventually([&] { return Seen(dir, "script", "command", "power battery 80"); }));
  display_.Close(w);
  EXPECT_EQ(ExitStatus(runner), 0);

  std::vector<std::string> left, commands;
  for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl")) {
    if (e.kind == "trace" && e.Str("text").rfind("key 37", 0) == 0) left.push_back(e.Str("text"));
    if (e.kind == "script" && e.Str("from") == "window") commands.push_back(e.Str("command"));
  }
  ASSERT_GE(left.size(), 27u);
  EXPECT_EQ(left.front(), "key 37");
  EXPECT_EQ(left.back(), "key 37 up");
  for (size_t i = 1; i + 1 < left.size(); ++i) EXPECT_EQ(left[i], "key 37 repeat 1") << i;
  EXPECT_EQ(commands, (std::vector<std::string>{"power battery 70", "power battery 80", "quit"}));
}

}  // namespace

namespace {

// A message box in the window waits for the person: Enter gives its default button,
// Escape its Cancel, a click the button under it; meanwhile a click on the program's
// window beneath does nothing.
TEST_F(ViewerTest, AMessageBoxWaitsForThePersonsAnswer) {
  enum How { Enter, Escape, ClickNo };
  const struct {
    const char* name;
    How how;
    int answer;
  } cases[] = {{"enter", Enter, 6 /*IDYES*/}, {"escape", Escape, 2 /*IDCANCEL*/}, {"click-no", ClickNo, 7 /*IDNO*/}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    pid_t runner = StartRunner(dir);
    Window w = FindDeviceWindow(dir);
    ASSERT_NE(w, 0u);
    display_.Key(w, XK_Page_Down);  // the test program's question
    std::vector<std::pair<int, int>> buttons;
    Eventually([&] { return (buttons = plat::testing::MessageBoxButtons(display_.Grab(w))).size() == 3; });
    ASSERT_EQ(buttons.size(), 3u) << "Yes, No and Cancel on screen";
    EXPECT_FALSE(Seen(dir, "trace", "text", "answer " + std::to_string(c.answer))) << "the program waits";
    display_.Click(w, 20, 20);  // input comes in order: handled before the answer below
    if (c.how == Enter) display_.Key(w, XK_Return);
    if (c.how == Escape) display_.Key(w, XK_Escape);
    if (c.how == ClickNo) display_.Click(w, buttons[1].first, buttons[1].second);
    EXPECT_TRUE(Eventually([&] { return Seen(dir, "trace", "text", "answer " + std::to_string(c.answer)); }));
    EXPECT_FALSE(Seen(dir, "trace", "text", "tap 10,10")) << "the box is modal";
    EXPECT_TRUE(Eventually([&] { return plat::testing::MessageBoxButtons(display_.Grab(w)).empty(); })) << "the box is gone";
    display_.Close(w);
    EXPECT_EQ(ExitStatus(runner), 0);
  }
}

}  // namespace
