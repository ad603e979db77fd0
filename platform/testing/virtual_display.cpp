#include "testing/virtual_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace plat::testing {

int ExitStatus(pid_t pid) {
  for (int i = 0; i < 2400; ++i) {
    int code;
    if (Ended(pid, code)) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "program %d still ran after two minutes: ended\n", static_cast<int>(pid));
  End(pid);
  return -1;
}

namespace {

// An X error fails the request at hand (Xlib's default handler would end the test
// process): a window may go away, or not be shown yet, between two requests.
int OnXError(Display*, XErrorEvent*) { return 0; }

bool White(const Rgb& p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }
// The light grey of a box's button row.
bool RowGrey(const Rgb& p) { return p.r >= 225 && p.r <= 250 && std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8; }
}  // namespace

std::vector<std::pair<int, int>> MessageBoxButtons(const Picture& screen) {
  // The row with the most white across faces framed within the grey row: above or below
  // their labels, and clear of a focused face's thicker frame.
  std::vector<std::pair<int, int>> best;
  int bestWhite = 0;
  for (int y = screen.height - 1; y >= 0; --y) {
    std::vector<std::pair<int, int>> found;
    int white = 0;
    for (int x = 3; x < screen.width - 3;) {
      if (!White(screen.At(x, y))) {
        ++x;
        continue;
      }
      int start = x;
      while (x < screen.width && White(screen.At(x, y))) ++x;
      int width = x - start;
      // Within a few pixels on either side (the face's frame, magnified or not): the row.
      auto rowWithin = [&](int from, int step) {
        for (int i = 0, at = from; i < 8 && at >= 0 && at < screen.width; ++i, at += step)
          if (RowGrey(screen.At(at, y))) return true;
        return false;
      };
      if (width >= 30 && width <= 320 && rowWithin(start - 1, -1) && rowWithin(x, 1)) {
        int top = y, bottom = y;
        while (top > 0 && White(screen.At(start + width / 2, top - 1))) --top;
        while (bottom + 1 < screen.height && White(screen.At(start + width / 2, bottom + 1))) ++bottom;
        found.emplace_back(start + width / 2, (top + bottom) / 2);
        white += width;
      }
    }
    if (white > bestWhite) {
      best = found;
      bestWhite = white;
    }
  }
  return best;
}

bool VirtualDisplay::Available() { return access("/usr/bin/Xvfb", X_OK) == 0; }

bool VirtualDisplay::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // -displayfd: Xvfb picks a free display number and writes it, then a newline, once it
  // takes connections.
  xvfb_ = Spawn("exec /usr/bin/Xvfb -displayfd " + std::to_string(fds[1]) + " -nolisten tcp -screen 0 " +
                    std::to_string(width) + "x" + std::to_string(height) + "x24 2>/dev/null",
                SIGTERM);
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  display_ = ":" + number;
  XSetErrorHandler(OnXError);
  if (!Eventually([&] { return (x_ = XOpenDisplay(display_.c_str())) != nullptr; })) {
    std::fprintf(stderr, "cannot open display %s\n", display_.c_str());
    return false;
  }
  return true;
}

VirtualDisplay::~VirtualDisplay() {
  if (x_) XCloseDisplay(x_);
  // The programs on the display first (a failed test may have left them), then the server.
  EndAll();
  if (xvfb_ > 0) End(xvfb_);
}

std::string VirtualDisplay::Title(Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(x_, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

VirtualDisplay::Window VirtualDisplay::FindWindow(const std::string& title) {
  Window found = 0;
  Eventually([&] {
    ::Window root = DefaultRootWindow(x_), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x_, root, &root, &parent, &children, &count)) {
      for (unsigned k = 0; k < count && !found; ++k) {
        XWindowAttributes a{};
        // Found once mapped: a window is named before it is shown and takes input.
        if (Title(children[k]) == title && XGetWindowAttributes(x_, children[k], &a) && a.map_state == IsViewable)
          found = children[k];
      }
      if (children) XFree(children);
    }
    return found != 0;
  });
  return found;
}

std::pair<int, int> VirtualDisplay::Size(Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(x_, w, &a)) return {0, 0};
  return {a.width, a.height};
}

Picture VirtualDisplay::Grab(Window w) {
  Picture p;
  XWindowAttributes a{};
  // A window not shown (or gone) has nothing to grab: the X server answers BadMatch.
  if (!XGetWindowAttributes(x_, w, &a) || a.map_state != IsViewable) return p;
  const int width = a.width, height = a.height;
  XImage* image = width > 0 ? XGetImage(x_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        AllPlanes, ZPixmap)
                            : nullptr;
  if (!image) return p;
  p.width = width;
  p.height = height;
  p.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long v = XGetPixel(image, x, y);
      p.pixels.push_back(
          {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
    }
  XDestroyImage(image);
  return p;
}

void VirtualDisplay::Key(Window w, unsigned long keysym) {
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(x_);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(x_, keysym);
    XSendEvent(x_, w, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XFlush(x_);
}

bool VirtualDisplay::HoldKey(Window w, unsigned long keysym, int repeats) {
  const KeyCode code = XKeysymToKeycode(x_, keysym);
  // The presses that reach the window, seen from here too (any client may select them).
  XSelectInput(x_, w, KeyPressMask);
  XSetInputFocus(x_, w, RevertToPointerRoot, CurrentTime);
  XTestFakeKeyEvent(x_, code, True, CurrentTime);
  XFlush(x_);
  int presses = 0;
  const bool repeated = Eventually([&] {
    while (XPending(x_)) {
      XEvent e;
      XNextEvent(x_, &e);
      if (e.type == KeyPress && e.xkey.window == w && e.xkey.keycode == code) ++presses;
    }
    return presses > repeats;
  });
  XTestFakeKeyEvent(x_, code, False, CurrentTime);
  XSelectInput(x_, w, NoEventMask);
  XFlush(x_);
  return repeated;
}

void VirtualDisplay::Click(Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(x_);
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    e.xbutton.x = x;
    e.xbutton.y = y;
    XSendEvent(x_, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(x_);
}

void VirtualDisplay::Close(Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  XSendEvent(x_, w, False, NoEventMask, &e);
  XFlush(x_);
}

}  // namespace plat::testing
