// The desktop window as a person ends it: closed (the window manager's delete request)
// or destroyed by another client, on a private X server. Skipped where Xvfb is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/journal.h"
#include "testing/device_test.h"
// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

// Runs `command` through the shell ("exec ..." makes the pid the program's).
pid_t Spawn(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for a child; a safety net against a hang, not a measure of speed: -1 and the
// child killed when it is still running after a minute.
int ExitStatus(pid_t pid) {
  for (int i = 0; i < 1200; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    xvfb_ = Spawn("exec /usr/bin/Xvfb -displayfd " + std::to_string(fds[1]) +
                  " -nolisten tcp -screen 0 1024x768x24 2>/dev/null");
    close(fds[1]);
    // Xvfb writes the display's number and a newline once it takes connections.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    for (int i = 0; i < 100 && !x_; ++i) {
      x_ = XOpenDisplay(display_.c_str());
      if (!x_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(x_, nullptr) << "cannot open display " << display_;
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }

  // The runner's window, once it is there.
  Window FindDeviceWindow() {
    for (int i = 0; i < 400; ++i) {
      Window root = DefaultRootWindow(x_), parent, *children = nullptr;
      unsigned count = 0;
      Window found = 0;
      if (XQueryTree(x_, root, &root, &parent, &children, &count)) {
        for (unsigned k = 0; k < count && !found; ++k) {
          char* name = nullptr;
          if (XFetchName(x_, children[k], &name) && name) {
            if (std::string(name) == "device") found = children[k];
            XFree(name);
          }
        }
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    XSendEvent(x_, w, False, NoEventMask, &e);
    XFlush(x_);
  }

  // A desktop key pressed and released in the window.
  void Key(Window w, KeySym sym) {
    for (int type : {KeyPress, KeyRelease}) {
      XEvent e{};
      e.xkey.type = type;
      e.xkey.window = w;
      e.xkey.root = DefaultRootWindow(x_);
      e.xkey.same_screen = True;
      e.xkey.keycode = XKeysymToKeycode(x_, sym);
      XSendEvent(x_, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(x_);
  }

  // The test program in the window on a fresh device below `dir`; `env` goes before it.
  pid_t StartRunner(const std::string& dir, const std::string& env = "") {
    fs::create_directories(dir + "/device");
    return Spawn("exec env DISPLAY=" + display_ + " " + env + " " + TESTAPP_PATH + " --device " + dir +
                 "/device --virtual-time --window --journal " + dir + "/journal.jsonl 2>" + dir + "/stderr.txt");
  }

  pid_t xvfb_ = 0;
  std::string display_;
  Display* x_ = nullptr;
};

TEST_F(ViewerTest, ClosingOrDestroyingTheWindowEndsTheProgramAsQuitDoes) {
  const struct {
    const char* name;
    bool destroy;
    const char* env;
    int status;
    int exitCode;  // -1: the program never ended
  } cases[] = {
      {"closed", false, "", 0, 3},
      {"destroyed", true, "", 0, 3},
      {"closed-stuck", false, "RUNNER_TESTAPP_STUCK=1", 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = plat::testing::ScratchDir(std::string("/") + c.name);
    pid_t runner = StartRunner(dir, c.env);
    Window w = FindDeviceWindow();
    ASSERT_NE(w, 0u);
    if (c.destroy) {
      XDestroyWindow(x_, w);
      XFlush(x_);
    } else {
      Close(w);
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
  Window w = FindDeviceWindow();
  ASSERT_NE(w, 0u);
  Key(w, XK_space);
  Key(w, XK_F2);
  Key(w, XK_F3);
  Key(w, XK_F4);
  auto seen = [&](const std::string& kind, const std::string& field, const std::string& value) {
    for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl"))
      if (e.kind == kind && e.Str(field) == value) return true;
    return false;
  };
  // The window works asynchronously: wait (a bounded while) for the last effect.
  for (int i = 0; i < 200 && !seen("script", "command", "power battery 70"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (int i = 0; i < 200 && !seen("trace", "text", "key 179"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Close(w);
  EXPECT_EQ(ExitStatus(runner), 0);

  EXPECT_TRUE(seen("trace", "text", "key 179")) << "Space is the device's play/pause key";
  std::vector<std::string> commands;
  for (const auto& e : plat::Journal::ParseFile(dir + "/journal.jsonl"))
    if (e.kind == "script" && e.Str("from") == "window") commands.push_back(e.Str("command"));
  EXPECT_EQ(commands, (std::vector<std::string>{"card insert", "power ac on", "power battery 70", "quit"}));
  EXPECT_TRUE(seen("card", "op", "insert"));
  EXPECT_TRUE(fs::exists(dir + "/device/SDMMC"));
}

}  // namespace
