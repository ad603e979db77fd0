// Tests of the desktop window as a person uses it: a private X server (Xvfb) with a
// display of a chosen size, the programs started on it, their windows found by title,
// looked at, clicked, typed into and closed. The fixture skips its tests where Xvfb is
// not installed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

#include "testing/program_run.h"

// Xlib's own types, kept out of this header: its macros (None, Bool, Status) break
// other headers.
typedef struct _XDisplay Display;

namespace plat::testing {

// Waits for a program started with Spawn; a safety net against a hang, not a measure of
// speed: -1 and the program ended when it is still running after two minutes.
int ExitStatus(pid_t pid);

// The buttons of a message box in a picture of the screen, left to right: the centres of
// the white faces in the box's button row. Empty when no box is there.
std::vector<std::pair<int, int>> MessageBoxButtons(const Picture& screen);

// A private X server (Xvfb) on a free display number, for as long as the object lives;
// the programs the test started end before it does. An X error (a window gone or not
// yet shown) fails the request at hand, never the test process.
class VirtualDisplay {
 public:
  using Window = unsigned long;  // Xlib's window id

  // False when Xvfb is not installed: the test is skipped.
  static bool Available();
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay();
  // A display of that size; false (with the reason on standard error) when it fails.
  bool Start(int width, int height);

  // "DISPLAY=:N": the environment a program needs to open its window here.
  std::string Env() const { return "DISPLAY=" + display_; }
  Display* x() const { return x_; }
  // The top-level window with that title, once it is there and shown; 0 when none comes.
  Window FindWindow(const std::string& title);
  // The window's size and title as the X server has them.
  std::pair<int, int> Size(Window w);
  std::string Title(Window w);
  // What the window shows; an empty picture while it is not shown.
  Picture Grab(Window w);
  // A person's actions: a desktop key (an X keysym) pressed and released, a click of
  // mouse button 1 at a window point, the window closed from its title bar.
  void Key(Window w, unsigned long keysym);
  // A key held down on the keyboard, with `w` given the keyboard first: the server's own
  // events, which it repeats while the key is held as it does a person's; let go once
  // the server repeated it `repeats` times. False when the repeats did not come.
  bool HoldKey(Window w, unsigned long keysym, int repeats);
  void Click(Window w, int x, int y);
  void Close(Window w);

 private:
  Display* x_ = nullptr;
  pid_t xvfb_ = 0;
  std::string display_;
};

// A test with its own display (1280x800, a common laptop's, unless told); skipped where
// Xvfb is not installed.
class VirtualDisplayTest : public ::testing::Test {
 protected:
  using Window = VirtualDisplay::Window;
  explicit VirtualDisplayTest(int width = 1280, int height = 800) : width_(width), height_(height) {}
  void SetUp() override {
    if (!VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display_.Start(width_, height_));
  }

  VirtualDisplay display_;

 private:
  int width_, height_;
};

}  // namespace plat::testing
