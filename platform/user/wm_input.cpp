// Input: hit testing, injection of touches and keys, key state, hot keys, focus,
// activation and capture.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "gdi/screen.h"
#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "user/input.h"
#include "user/bridge.h"
#include "user/wm_internal.h"

namespace plat::user {

namespace {
// Children are in z-order, topmost first, so the first visible, enabled child whose shape contains
// the screen point wins, and the search recurses into it. The deepest such window is returned, or
// w itself when no child qualifies.
HWND Descend(const WindowManager& wm, Wnd* w, POINT pt) {
  for (Wnd* c : w->children) {
    // A disabled child is passed over: what lies below it (in the end its parent) gets the input.
    if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
    if (wm.Shape(c).Contains(pt)) return Descend(wm, c, pt);
  }
  return w->h;
}

// Builds the MOD_* mask that hot keys are matched against from the down bit (0x80) of the
// retrieved key state. The two Windows keys are merged because there is no generic code for them.
UINT ModifierState(const WindowManager& wm) {
  UINT m = 0;
  if (wm.syncKeys[VK_SHIFT] & 0x80) m |= MOD_SHIFT;
  if (wm.syncKeys[VK_CONTROL] & 0x80) m |= MOD_CONTROL;
  if (wm.syncKeys[VK_MENU] & 0x80) m |= MOD_ALT;
  if ((wm.syncKeys[VK_LWIN] | wm.syncKeys[VK_RWIN]) & 0x80) m |= MOD_WIN;
  return m;
}

// Maps a left or right Shift, Control or Alt code to its generic code, so one press updates both
// entries. Example: VK_RSHIFT updates 0xA1 and VK_SHIFT. Any other key gives 0, which callers
// skip.
UINT GenericKey(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
  }
  return 0;
}
}  // namespace

// Checks top-level windows topmost first, and the first shown one whose shape contains the point
// decides the result. A disabled one returns nullptr with *discard set, so the tap is swallowed.
// Any other descends into its children. nullptr with *discard false means no window lies there.
// The discard pointer is optional.
HWND WindowManager::HitTest(POINT pt, bool* discard) const {
  if (discard) *discard = false;
  for (Wnd* t : topLevel) {
    if (!ShownOnScreen(t) || !Shape(t).Contains(pt)) continue;
    if (t->style & WS_DISABLED) {  // a disabled window (the owner of a modal dialog) swallows the tap
      if (discard) *discard = true;
      return nullptr;
    }
    return Descend(*this, t, pt);
  }
  return nullptr;
}

// Turns one queued raw event into a message and the thread that owns its target. A false result
// drops the event. Touches go to the capture window while it still exists, otherwise to the
// hit-tested window. A tap on a disabled owner finds nothing and returns false.
bool BuildInputMessage(WindowManager& wm, const RawInput& in, MSG& out, DWORD& tid) {
  HWND target = nullptr;
  out = MSG{};
  out.time = static_cast<DWORD>(in.time);
  out.pt = POINT{in.x, in.y};
  if (in.kind == RawInput::TouchDown || in.kind == RawInput::TouchMove || in.kind == RawInput::TouchUp) {
    target = wm.capture && wm.Find(wm.capture) ? wm.capture : wm.HitTest(POINT{in.x, in.y}, nullptr);
    Wnd* w = wm.Find(target);
    if (!w) return false;
    POINT o = wm.ClientOrigin(w);
    out.hwnd = target;
    out.message = in.kind == RawInput::TouchDown ? WM_LBUTTONDOWN
                  : in.kind == RawInput::TouchUp ? WM_LBUTTONUP
                                                 : WM_MOUSEMOVE;
    WPARAM keys = 0;
    // MK_LBUTTON is set on the press and on moves made while touchDown holds. touchDown changes
    // only in ApplyInputState, so it reflects the events already retrieved.
    if (in.kind == RawInput::TouchDown || (in.kind == RawInput::TouchMove && wm.touchDown)) keys |= MK_LBUTTON;
    if (wm.syncKeys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
    if (wm.syncKeys[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
    out.wParam = keys;
    // Coordinates are relative to the client origin and truncated to 16-bit signed values, so
    // points left of or above the client survive. Example: in.x 5 with o.x 20 gives -15, packed as
    // 0xFFF1.
    out.lParam = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(in.x - o.x)),
                            static_cast<WORD>(static_cast<SHORT>(in.y - o.y)));
    tid = w->tid;
    return true;
  }
  bool down = in.kind == RawInput::KeyDown;
  UINT mods = ModifierState(wm);
  // The first hot key whose window still exists wins. Its low four modifier bits must equal the
  // held modifiers exactly. MOD_KEYUP entries fire on release and the others on press. Example:
  // MOD_CONTROL with 'S' fires on the 'S' press while Control is held.
  for (const auto& hk : wm.hotKeys) {
    bool onUp = (hk.mods & MOD_KEYUP) != 0;
    if (hk.vk == in.vk && (hk.mods & 0x0F) == mods && onUp != down) {
      Wnd* w = wm.Find(hk.hwnd);
      if (!w) continue;
      out.hwnd = hk.hwnd;
      out.message = WM_HOTKEY;
      out.wParam = static_cast<WPARAM>(hk.id);
      out.lParam = MAKELPARAM(static_cast<WORD>(hk.mods), static_cast<WORD>(hk.vk));
      tid = w->tid;
      return true;
    }
  }
  // Keys go to the focus within the active window; a focus left in another window (one
  // that went inactive without handing it on) must not take the active page's keys.
  Wnd* active = wm.Find(wm.active);
  Wnd* focus = wm.Find(wm.focus);
  if (focus && active && wm.TopLevelOf(focus) != active) focus = nullptr;
  target = focus ? focus->h : active ? active->h : nullptr;
  Wnd* w = wm.Find(target);
  if (!w) return false;
  // Read before ApplyInputState runs for this event, so it is the state left by the previous event
  // for this key.
  bool wasDown = (wm.syncKeys[in.vk & 0xFF] & 0x80) != 0;
  out.hwnd = target;
  out.message = down ? WM_KEYDOWN : WM_KEYUP;
  out.wParam = in.vk;
  // Repeat count 1. Bit 30 (previous state) is set for a repeated press and always on release. Bit
  // 31 is set on release. Example: a second press of 'A' without a release gives 0x40000001, and
  // the release gives 0xC0000001.
  out.lParam = static_cast<LPARAM>(1u | ((down ? wasDown : true) ? (1u << 30) : 0u) | (down ? 0u : (1u << 31)));
  tid = w->tid;
  return true;
}

// Runs once a message is retrieved, so GetKeyState follows the messages a thread has seen rather
// than the injections.
void ApplyInputState(WindowManager& wm, const RawInput& in) {
  switch (in.kind) {
    case RawInput::TouchDown:
      wm.touchDown = true;
      wm.syncKeys[VK_LBUTTON] |= 0x80;
      break;
    case RawInput::TouchUp:
      wm.touchDown = false;
      wm.syncKeys[VK_LBUTTON] &= ~0x80;
      break;
    case RawInput::TouchMove: break;
    case RawInput::KeyDown:
    case RawInput::KeyUp: {
      UINT keys[2] = {in.vk & 0xFF, GenericKey(in.vk)};
      for (UINT k : keys) {
        if (!k) continue;
        if (in.kind == RawInput::KeyDown) {
          // The toggle bit flips only on an up-to-down transition. Example: Caps Lock pressed
          // twice with no release between toggles once.
          if (!(wm.syncKeys[k] & 0x80)) wm.syncKeys[k] ^= 0x01;
          wm.syncKeys[k] |= 0x80;
        } else {
          wm.syncKeys[k] &= ~0x80;
        }
      }
      break;
    }
  }
}

// Takes effect in two stages. Under the lock, the cursor and the async button state change at
// once, and the raw event is queued for a later BuildInputMessage. Notify wakes whatever waits for
// it.
void InjectTouch(Touch what, int x, int y) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  RawInput in{};
  in.kind = what == Touch::Down ? RawInput::TouchDown : what == Touch::Up ? RawInput::TouchUp : RawInput::TouchMove;
  in.x = x;
  in.y = y;
  in.time = NowMs();
  wm.cursor = POINT{x, y};
  if (what == Touch::Down) wm.asyncKeys[VK_LBUTTON] |= 0x80;
  if (what == Touch::Up) wm.asyncKeys[VK_LBUTTON] &= ~0x80;
  wm.input.push_back(in);
  Notify();
}

// Keys are masked to 8 bits. The async state of the side-specific key and of its generic key
// changes immediately. The synchronous state waits for retrieval.
void InjectKey(UINT vk, bool down) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  RawInput in{};
  in.kind = down ? RawInput::KeyDown : RawInput::KeyUp;
  in.vk = vk & 0xFF;
  in.time = NowMs();
  UINT keys[2] = {vk & 0xFF, GenericKey(vk & 0xFF)};
  for (UINT k : keys) {
    if (!k) continue;
    if (down)
      wm.asyncKeys[k] |= 0x80;
    else
      wm.asyncKeys[k] &= ~0x80;
  }
  wm.input.push_back(in);
  Notify();
}

namespace {
// Pairs a name with a number; used by both the key table and the dialog answer table.
struct KeyName {
  const char* name;
  int vk;
};
const KeyName kKeys[] = {
    {"VK_LBUTTON", 0x01}, {"VK_RBUTTON", 0x02}, {"VK_CANCEL", 0x03}, {"VK_MBUTTON", 0x04}, {"VK_BACK", 0x08},
    {"VK_TAB", 0x09}, {"VK_CLEAR", 0x0C}, {"VK_RETURN", 0x0D}, {"VK_SHIFT", 0x10}, {"VK_CONTROL", 0x11},
    {"VK_MENU", 0x12}, {"VK_PAUSE", 0x13}, {"VK_CAPITAL", 0x14}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
    {"VK_PRIOR", 0x21}, {"VK_NEXT", 0x22}, {"VK_END", 0x23}, {"VK_HOME", 0x24}, {"VK_LEFT", 0x25},
    {"VK_UP", 0x26}, {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28}, {"VK_SELECT", 0x29}, {"VK_PRINT", 0x2A},
    {"VK_EXECUTE", 0x2B}, {"VK_SNAPSHOT", 0x2C}, {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E}, {"VK_HELP", 0x2F},
    {"VK_LWIN", 0x5B}, {"VK_RWIN", 0x5C}, {"VK_APPS", 0x5D}, {"VK_MULTIPLY", 0x6A}, {"VK_ADD", 0x6B},
    {"VK_SEPARATOR", 0x6C}, {"VK_SUBTRACT", 0x6D}, {"VK_DECIMAL", 0x6E}, {"VK_DIVIDE", 0x6F},
    {"VK_NUMLOCK", 0x90}, {"VK_SCROLL", 0x91}, {"VK_LSHIFT", 0xA0}, {"VK_RSHIFT", 0xA1},
    {"VK_LCONTROL", 0xA2}, {"VK_RCONTROL", 0xA3}, {"VK_LMENU", 0xA4}, {"VK_RMENU", 0xA5},
    {"VK_VOLUME_MUTE", 0xAD}, {"VK_VOLUME_DOWN", 0xAE}, {"VK_VOLUME_UP", 0xAF},
    {"VK_MEDIA_NEXT_TRACK", 0xB0}, {"VK_MEDIA_PREV_TRACK", 0xB1}, {"VK_MEDIA_STOP", 0xB2},
    {"VK_MEDIA_PLAY_PAUSE", 0xB3},
};
const KeyName kAnswers[] = {{"IDOK", 1},     {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
                            {"IDYES", 6},    {"IDNO", 7},     {"IDCLOSE", 8}, {"IDHELP", 9}};

// Parses with strtol base 0, so decimal, 0x-prefixed hex and 0-prefixed octal are accepted. The
// whole string must be consumed. Empty, longer than 12 characters, negative or above maxValue
// gives -1. Example: "0x41" with 255 gives 65, and "300" gives -1.
int Number(std::string_view s, int maxValue) {
  if (s.empty() || s.size() > 12) return -1;
  std::string str(s);
  char* end = nullptr;
  long v = std::strtol(str.c_str(), &end, 0);
  if (end != str.c_str() + str.size() || v < 0 || v > maxValue) return -1;
  return static_cast<int>(v);
}

// Only a is upper-cased, so b must already be upper case. Example: "vk_tab" matches "VK_TAB".
bool EqualNoCase(std::string_view a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}
}  // namespace

// Tries names in this order: the table, then VK_ followed by one letter or digit (its upper-case
// character code, so "VK_a" gives 'A'), then VK_F1 to VK_F24, then VK_NUMPAD0 to 9. Any other VK_
// name gives -1. Anything else is read as a number from 0 to 255.
int VirtualKeyFromName(std::string_view name) {
  for (const KeyName& k : kKeys)
    if (EqualNoCase(name, k.name)) return k.vk;
  if (name.size() >= 4 && EqualNoCase(name.substr(0, 3), "VK_")) {
    std::string_view rest = name.substr(3);
    if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])))
      return std::toupper(static_cast<unsigned char>(rest[0]));
    if (rest.size() >= 2 && (rest[0] == 'F' || rest[0] == 'f')) {
      // Example: "vk_f12" parses "12" and yields VK_F1 + 11. "F0" gives 0 and is rejected by the
      // check below.
      int f = Number(rest.substr(1), 24);
      if (f >= 1) return VK_F1 + f - 1;
    }
    if (rest.size() == 7 && EqualNoCase(rest.substr(0, 6), "NUMPAD") && std::isdigit(static_cast<unsigned char>(rest[6])))
      return VK_NUMPAD0 + (rest[6] - '0');
    return -1;
  }
  return Number(name, 255);
}

// Takes an ID* name from the answer table, or a number from 0 to 0xFFFF. Anything else gives -1.
int DialogAnswerFromName(std::string_view name) {
  for (const KeyName& k : kAnswers)
    if (EqualNoCase(name, k.name)) return k.vk;
  return Number(name, 0xFFFF);
}

// ---- Activation and focus ------------------------------------------------------------
namespace {
// A window of a thread whose message box is up, other than that box or a window it owns
// (a box of its own answers first). An answered box gives the activation back as it goes.
bool KeptBeneathBoxLocked(const WindowManager& wm, const Wnd* top) {
  // Considers only the latest unanswered box of top's thread. It walks from top through parents,
  // then owners. Reaching that box means top is the box or is owned by it, so it is not kept.
  // Example: a box owned by main window M keeps M beneath it. A thread with no box keeps nothing.
  for (auto it = wm.shownBoxes.rbegin(); it != wm.shownBoxes.rend(); ++it) {
    const Wnd* box = wm.Find(*it);
    if (!box || box->tid != top->tid || (box->dlg && box->dlg->ended)) continue;
    for (const Wnd* w = top; w; w = w->parent ? w->parent : wm.Find(w->owner))
      if (w == box) return false;
    return true;
  }
  return false;
}

// A disabled window (the owner of a modal dialog or box) does not become active either.
bool MayActivateLocked(const WindowManager& wm, const Wnd* top) {
  return !(top->style & WS_DISABLED) && !KeptBeneathBoxLocked(wm, top);
}
}  // namespace

// Works on the top-level window of hwnd. The lock covers only the bookkeeping and is released
// before WM_ACTIVATE is sent, since window procedures run without it. The focus is not changed
// here.
void ApplyActivation(HWND hwnd, bool bringToTop) {
  WindowManager& wm = WM();
  HWND old;
  bool foregroundChanged;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) return;
    w = wm.TopLevelOf(w);
    hwnd = w->h;
    // Whatever the program shows or brings forward beneath its box, the box keeps the
    // activation, and with it the keys, until it is answered.
    if (KeptBeneathBoxLocked(wm, w)) return;
    // Raising happens even when the window is already active, so SetForegroundWindow on the active
    // window still brings it forward and repaints it.
    if (bringToTop && wm.topLevel.front() != w) {
      wm.ZInsertTop(w);
      if (wm.ShownOnScreen(w)) wm.InvalidateScreenArea(wm.Shape(w));
      wm.RefreshDcs();
    }
    old = wm.active;
    if (old == hwnd) return;
    wm.active = hwnd;
    // Where a dialog came from: the first window it took the activation from (a page it
    // went back to later does not count), or the next one once that is gone.
    if (w->dlg && !wm.Find(w->dlg->activatedFrom)) w->dlg->activatedFrom = old;
    foregroundChanged = wm.foreground != hwnd;
    wm.foreground = hwnd;
    Notify();  // keys may now go to another thread
  }
  if (foregroundChanged) JournalWindow("foreground", hwnd);
  // The deactivation goes out before the activation. The old window may have been destroyed
  // meanwhile, hence IsWindow.
  if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
}

// Returns early when the active window belongs to the pressed window's thread, or when the
// top-level window is disabled or WS_EX_NOACTIVATE. A missing active window does not stop it.
void ActivateOnPress(HWND hwnd) {
  WindowManager& wm = WM();
  HWND top;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) return;
    Wnd* t = wm.TopLevelOf(w);
    // Within one program the windows stay as the program arranged them; a press only
    // takes the activation back from another program's window.
    Wnd* active = wm.Find(wm.active);
    if ((active && active->tid == t->tid) || (t->style & WS_DISABLED) || (t->exStyle & WS_EX_NOACTIVATE)) return;
    top = t->h;
  }
  LRESULT how =
      SendMessageW(top, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
  // The window procedure may have destroyed the window during the send, so it is checked again
  // before activating.
  if (how == MA_NOACTIVATE || how == MA_NOACTIVATEANDEAT) return;
  // The window pressed is the one the person sees there: the stacking stays.
  if (IsWindow(top)) ApplyActivation(top, false);
}

// Prefers the leaving window's owner, then the topmost top-level window that is shown, enabled,
// activatable, not being destroyed and not owned by the leaving window.
void ActivateNext(HWND leaving) {
  WindowManager& wm = WM();
  HWND next = nullptr;
  {
    auto lock = LockKernel();
    Wnd* l = wm.Find(leaving);
    auto usable = [&](Wnd* t) {
      return t && t->h != leaving && !t->destroying && wm.ShownOnScreen(t) && !(t->style & WS_DISABLED) &&
             !(t->exStyle & WS_EX_NOACTIVATE) && !(l && t->owner == leaving);
    };
    if (l && l->owner && usable(wm.Find(l->owner))) next = l->owner;
    for (Wnd* t : wm.topLevel)
      if (!next && usable(t)) next = t->h;
  }
  if (next) {
    ApplyActivation(next, false);
    return;
  }
  // No candidate: the focus is dropped, and the active window is cleared only if it was the
  // leaving one. WM_KILLFOCUS then goes out with no successor.
  HWND oldFocus;
  {
    auto lock = LockKernel();
    oldFocus = wm.focus;
    wm.focus = nullptr;
    if (wm.active == leaving) wm.active = nullptr;
  }
  if (oldFocus && IsWindow(oldFocus)) SendMessageW(oldFocus, WM_KILLFOCUS, 0, 0);
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

namespace {
// What SetForegroundWindow and SetActiveWindow may do: activate a window of this process
// whose top-level window may take the activation.
bool CanActivate(HWND hwnd) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  Wnd* w = wm.Find(hwnd);
  // A child handle is judged by its top-level window.
  return w && MayActivateLocked(wm, wm.TopLevelOf(w));
}
}  // namespace

// A null hwnd only removes the focus. A window under another top-level window activates that
// window first and brings it to the top. If a box holds the activation, nullptr is returned and
// nothing changes. An unknown handle sets ERROR_INVALID_WINDOW_HANDLE.
HWND SetFocus(HWND hwnd) {
  WindowManager& wm = WM();
  HWND old, top = nullptr;
  {
    auto lock = LockKernel();
    old = wm.focus;
    if (hwnd) {
      Wnd* w = wm.Find(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      Wnd* t = wm.TopLevelOf(w);
      top = t->h;
      if (top == wm.active) {
        top = nullptr;
      } else if (KeptBeneathBoxLocked(wm, t)) {
        return nullptr;  // the focus comes with the activation, which the box keeps
      }
    }
    if (old == hwnd) return old;
  }
  if (top) ApplyActivation(top, true);
  {
    auto lock = LockKernel();
    // WM_ACTIVATE handlers may already have moved the focus. If it landed on hwnd, the messages
    // are skipped and the focus held before activation is returned.
    if (wm.focus == hwnd) return old;
    old = wm.focus;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  {
    auto lock = LockKernel();
    // hwnd may have been destroyed while WM_KILLFOCUS was handled; the focus then becomes null.
    wm.focus = IsWindow(hwnd) ? hwnd : nullptr;
    Notify();
  }
  if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  // A stored handle of a destroyed window reads as nullptr. GetForegroundWindow, GetActiveWindow
  // and GetCapture do the same.
  return wm.Find(wm.focus) ? wm.focus : nullptr;
}

HWND GetForegroundWindow() {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  return wm.Find(wm.foreground) ? wm.foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    auto lock = LockKernel();
    // A handle that is not a local window but a bridge proxy is forwarded. The lock is released
    // first so the bridge call runs without it.
    if (!WM().Find(hwnd) && bridge::IsProxyLocked(hwnd)) {
      lock.unlock();
      return bridge::SetForeground(hwnd);  // activation happens in the window's own process
    }
  }
  if (!CanActivate(hwnd)) return FALSE;
  ApplyActivation(hwnd, true);
  return TRUE;
}

HWND GetActiveWindow() {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  return wm.Find(wm.active) ? wm.active : nullptr;
}

// Returns the window active before the call, or nullptr when refused. A window that is already
// active returns itself.
HWND SetActiveWindow(HWND hwnd) {
  HWND old = GetActiveWindow();
  if (!CanActivate(hwnd)) return nullptr;
  ApplyActivation(hwnd, true);
  return old;
}

// Only existing windows can capture. The previous holder gets WM_CAPTURECHANGED naming the new
// one, unless it is the same window.
HWND SetCapture(HWND hwnd) {
  WindowManager& wm = WM();
  HWND old;
  {
    auto lock = LockKernel();
    if (!wm.Find(hwnd)) return nullptr;
    old = wm.capture;
    wm.capture = hwnd;
    Notify();
  }
  if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

// Always succeeds, and notifies the previous holder with a null lParam.
BOOL ReleaseCapture() {
  WindowManager& wm = WM();
  HWND old;
  {
    auto lock = LockKernel();
    old = wm.capture;
    wm.capture = nullptr;
    Notify();
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  return wm.Find(wm.capture) ? wm.capture : nullptr;
}

// Unlike HitTest, a disabled top-level window is not skipped: it or one of its enabled, visible
// children is returned.
HWND WindowFromPoint(POINT screenPoint) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  for (Wnd* t : wm.topLevel)
    if (wm.ShownOnScreen(t) && wm.Shape(t).Contains(screenPoint)) {
      for (Wnd* w = t;;) {
        Wnd* next = nullptr;
        for (Wnd* c : w->children)
          if ((c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && wm.Shape(c).Contains(screenPoint)) {
            next = c;
            break;
          }
        if (!next) return w->h;
        w = next;
      }
    }
  return nullptr;
}

// The point is in the parent's client coordinates and is bounded by the size of the parent's rect.
// Only immediate children are tried, topmost first. When none contains the point, the parent
// itself is returned.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  Wnd* p = wm.Find(parent);
  if (!p) return nullptr;
  RECT client{0, 0, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top};
  if (clientPoint.x < client.left || clientPoint.x >= client.right || clientPoint.y < client.top ||
      clientPoint.y >= client.bottom)
    return nullptr;
  POINT o = wm.ClientOrigin(p);
  POINT s{clientPoint.x + o.x, clientPoint.y + o.y};
  for (Wnd* c : p->children)
    if (wm.Shape(c).Contains(s)) return c->h;  // hidden and disabled children count
  return parent;
}

SHORT GetKeyState(int vk) {
  auto lock = LockKernel();
  BYTE b = WM().syncKeys[vk & 0xFF];
  // The down bit becomes 0x8000, so the result is negative, and the toggle bit stays in bit 0.
  // Example: 0x81 gives 0x8001.
  return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  auto lock = LockKernel();
  // Reflects injections at once, and has no toggle bit.
  return (WM().asyncKeys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

// hwnd may be null. A combination of key and exact modifier mask, MOD_KEYUP included, belongs to
// one (hwnd, id). Re-registering the same pair replaces its combination. Example: (h, 1,
// MOD_CONTROL, 'S'), then (h, 1, MOD_ALT, 'S') replaces it, while (h, 2, MOD_CONTROL, 'S') would
// fail.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  if (hwnd && !wm.Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (auto& hk : wm.hotKeys)
    if (hk.vk == (vk & 0xFF) && hk.mods == modifiers && !(hk.hwnd == hwnd && hk.id == id)) {
      SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
      return FALSE;
    }
  for (auto& hk : wm.hotKeys)
    if (hk.hwnd == hwnd && hk.id == id) {
      hk.mods = modifiers;
      hk.vk = vk & 0xFF;
      return TRUE;
    }
  wm.hotKeys.push_back(WindowManager::HotKey{hwnd, id, modifiers, vk & 0xFF});
  return TRUE;
}

// Removes the first (hwnd, id) match. Returns FALSE, with no error code set, when there is none.
BOOL UnregisterHotKey(HWND hwnd, int id) {
  auto lock = LockKernel();
  auto& v = WM().hotKeys;
  auto it = std::find_if(v.begin(), v.end(), [&](const auto& k) { return k.hwnd == hwnd && k.id == id; });
  if (it == v.end()) return FALSE;
  v.erase(it);
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  auto lock = LockKernel();
  // Only records the position; no input event is queued.
  WM().cursor = POINT{x, y};
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  auto lock = LockKernel();
  *point = WM().cursor;
  return TRUE;
}

// Flags are handled in this order: move, press, release. A combined call therefore moves first,
// then presses and releases at the new point. Other flags are ignored.
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
  POINT p;
  GetCursorPos(&p);
  if (flags & MOUSEEVENTF_MOVE) {
    if (flags & MOUSEEVENTF_ABSOLUTE) {  // 0..65535 across the screen
      gdi::Screen& s = gdi::Screen::Current();
      // 0 to 65535 is scaled to pixels in 64-bit to avoid overflow. Example: dx 32768 on an
      // 800-pixel-wide screen gives 400.
      p.x = static_cast<LONG>((static_cast<std::uint64_t>(dx & 0xFFFF) * s.width()) / 65536);
      p.y = static_cast<LONG>((static_cast<std::uint64_t>(dy & 0xFFFF) * s.height()) / 65536);
    } else {
      // The DWORD delta is cast to LONG, so a negative delta wraps back into a negative move.
      p.x += static_cast<LONG>(dx);
      p.y += static_cast<LONG>(dy);
    }
    InjectTouch(Touch::Move, p.x, p.y);
  }
  if (flags & MOUSEEVENTF_LEFTDOWN) InjectTouch(Touch::Down, p.x, p.y);
  if (flags & MOUSEEVENTF_LEFTUP) InjectTouch(Touch::Up, p.x, p.y);
}

// The scan code and extra information are ignored; only the key-up flag is read.
void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) { InjectKey(vk, !(flags & KEYEVENTF_KEYUP)); }

int ShowCursor(BOOL show) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  // An unclamped counter returning the new value. Example: from 0, ShowCursor(FALSE) returns -1.
  wm.cursorCount += show ? 1 : -1;
  return wm.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  HCURSOR old = wm.cursorShape;
  // Only stored; the previous shape is returned.
  wm.cursorShape = cursor;
  return old;
}
