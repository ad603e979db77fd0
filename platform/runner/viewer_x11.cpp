// The desktop window for people: shows the screen (the device's magnified), turns mouse
// clicks into taps and keyboard keys into the device's hardware keys or controls of its
// fakes, a held key as the device's keyboard gives it (runner/desktop_keys.h).
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gdi/screen.h"
#include "runner/desktop_keys.h"
#include "runner/runner.h"
#include "user/input.h"
#include "user/user.h"

namespace plat::runner {
namespace {

// The window may be destroyed by another client at any time; a request already on its
// way then fails with BadWindow or BadDrawable, which must not end the program (Xlib's
// default handler exits). Other errors are reported and the window goes on.
int OnXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "window: X error: %s\n", text);
  return 0;
}

WindowKeyEvent KeyEventOf(XKeyEvent& key) {
  WindowKeyEvent out;
  out.keycode = key.keycode;
  out.keysym = XLookupKeysym(&key, 0);
  out.press = key.type == KeyPress;
  out.time = key.time;
  out.sent = key.send_event != 0;
  return out;
}

void ViewerLoop(Display* display, Window window, int scale) {
  gdi::Screen& screen = gdi::Screen::Current();
  const int w = screen.width(), h = screen.height();
  int depth = DefaultDepth(display, DefaultScreen(display));
  Visual* visual = DefaultVisual(display, DefaultScreen(display));
  std::vector<std::uint32_t> pixels(static_cast<size_t>(w * scale) * static_cast<size_t>(h * scale));
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(w * scale),
                               static_cast<unsigned>(h * scale), 32, 0);
  GC gc = XCreateGC(display, window, 0, nullptr);
  Atom wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &wmDelete, 1);
  std::uint64_t shown = ~0ull;
  bool pressed = false;
  bool closing = false;
  HeldKeys keys;
  for (;;) {
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      switch (e.type) {
        case ButtonPress:
          if (e.xbutton.button == Button1) {
            pressed = true;
            user::InjectTouch(user::Touch::Down, e.xbutton.x / scale, e.xbutton.y / scale);
          }
          break;
        case MotionNotify:
          if (pressed) user::InjectTouch(user::Touch::Move, e.xmotion.x / scale, e.xmotion.y / scale);
          break;
        case ButtonRelease:
          if (e.xbutton.button == Button1 && pressed) {
            pressed = false;
            user::InjectTouch(user::Touch::Up, e.xbutton.x / scale, e.xbutton.y / scale);
          }
          break;
        case KeyPress:
        case KeyRelease: {
          // A server that repeats a held key as a release and a press sends both at once:
          // the press is queued behind the release.
          XEvent after;
          WindowKeyEvent next;
          const bool queued = e.type == KeyRelease && XEventsQueued(display, QueuedAfterReading) > 0 &&
                              (XPeekEvent(display, &after), after.type == KeyPress || after.type == KeyRelease);
          if (queued) next = KeyEventOf(after.xkey);
          const WindowKeyEvent key = KeyEventOf(e.xkey);
          HandleDesktopKey(key.keysym, keys.Take(key, queued ? &next : nullptr));
          break;
        }
        case FocusOut:
          if (e.xfocus.detail != NotifyInferior)
            for (unsigned long keysym : keys.LetGo()) HandleDesktopKey(keysym, KeyGesture::Release);
          break;
        case Expose: shown = ~0ull; break;
        case ClientMessage:
          // Closing the window ends the program as `quit` does; once is enough.
          if (static_cast<Atom>(e.xclient.data.l[0]) == wmDelete && !closing) {
            closing = true;
            RequestControl(Control::Quit);
          }
          break;
        case DestroyNotify:
          // Destroyed by another client: nothing left to draw on; the program ends as
          // when the window is closed.
          if (e.xdestroywindow.window == window) {
            if (!closing) RequestControl(Control::Quit);
            XFreeGC(display, gc);
            image->data = nullptr;  // the pixels are ours
            XDestroyImage(image);
            XCloseDisplay(display);
            return;
          }
          break;
        default: break;
      }
    }
    if (screen.generation() != shown) {
      shown = screen.generation();
      const std::uint16_t* src = screen.pixels();
      for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
          std::uint16_t p = src[(y / scale) * w + x / scale];
          std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
          pixels[static_cast<size_t>(y) * static_cast<size_t>(w * scale) + static_cast<size_t>(x)] =
              ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
      XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(w * scale),
                static_cast<unsigned>(h * scale));
      XFlush(display);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}

// The title in the window manager's two properties: the old Latin-1 one and the UTF-8 one
// (a device folder's name may hold any character).
void SetTitle(Display* display, Window window, const std::string& title) {
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

}  // namespace

int ViewerScale(int screenWidth, int screenHeight, int displayWidth, int displayHeight, bool magnify) {
  bool fits = 2 * screenWidth <= displayWidth && 2 * screenHeight + kDesktopFurniture <= displayHeight;
  return magnify && fits ? 2 : 1;
}

bool StartViewer(const std::string& title, bool magnify) {
  if (!std::getenv("DISPLAY")) return false;
  XInitThreads();
  XSetErrorHandler(OnXError);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  gdi::Screen& screen = gdi::Screen::Current();
  int s = DefaultScreen(display);
  const int scale = ViewerScale(screen.width(), screen.height(), DisplayWidth(display, s), DisplayHeight(display, s),
                                magnify);
  const int width = screen.width() * scale, height = screen.height() * scale;
  Window window = XCreateSimpleWindow(display, RootWindow(display, s), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(display, s), BlackPixel(display, s));
  SetTitle(display, window, title);
  // The picture has one size: the window keeps it.
  XSizeHints* hints = XAllocSizeHints();
  if (hints) {
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
  }
  // A held key then repeats as presses alone, as the device's keys do; where the server
  // cannot, HeldKeys drops the releases of its repeats.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);
  XSelectInput(display, window,
               StructureNotifyMask | ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   KeyPressMask | KeyReleaseMask | FocusChangeMask);
  XMapWindow(display, window);
  XFlush(display);
  // Not a device thread: it only injects input and reads the screen.
  std::thread(ViewerLoop, display, window, scale).detach();
  return true;
}

}  // namespace plat::runner
