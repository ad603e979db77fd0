// Keys held down: the window each key's press acted in, so that the key's repeats and its
// release act there and nowhere else.
#include "kernel/sync.h"
#include "user/wm_internal.h"

namespace plat::user {

namespace {

// True only when the key has a recorded press and that press acted in exactly this window; a null
// window never matches, and neither does a child of the recorded one.
bool PressActedIn(const WindowManager& wm, HWND window, const MSG& msg) {
  auto it = wm.keyPressedIn.find(msg.wParam);
  return window && it != wm.keyPressedIn.end() && it->second == window;
}

}  // namespace

bool IsKeyRepeat(const MSG& msg) { return msg.message == WM_KEYDOWN && (msg.lParam & 0x40000000) != 0; }

bool KeyMayAct(HWND window, const MSG& msg) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  // A repeat acts only where its press did; any other message forgets the key, so KeyActed must
  // record a window again before later repeats get through.
  if (IsKeyRepeat(msg)) return PressActedIn(wm, window, msg);
  wm.keyPressedIn.erase(msg.wParam);
  return true;
}

void KeyActed(HWND window, const MSG& msg) {
  auto lock = LockKernel();
  WM().keyPressedIn[msg.wParam] = window;
}

bool TakeKey(HWND window, const MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    if (IsKeyRepeat(msg)) return PressActedIn(wm, window, msg);
    // Unlike KeyMayAct, a fresh press is recorded here at once.
    wm.keyPressedIn[msg.wParam] = window;
    return true;
  }
  if (msg.message != WM_KEYUP) return false;
  auto lock = LockKernel();
  WindowManager& wm = WM();
  // A release is taken only where its press was, and the key is forgotten either way.
  const bool pressedHere = PressActedIn(wm, window, msg);
  wm.keyPressedIn.erase(msg.wParam);
  return pressedHere;
}

std::vector<UINT> ForgetKeysOf(HWND window) {
  std::vector<UINT> keys;
  auto lock = LockKernel();
  WindowManager& wm = WM();
  const Wnd* outer = wm.Find(window);
  for (auto it = wm.keyPressedIn.begin(); it != wm.keyPressedIn.end();) {
    const Wnd* in = wm.Find(it->second);
    // A window gone meanwhile takes its presses with it.
    if (it->second == window || !in || (outer && wm.IsDescendant(outer, in))) {
      // Presses in windows that have gone are dropped but not returned; only keys held in this
      // window or in a live descendant of it are reported.
      if (it->second == window || (in && outer)) keys.push_back(static_cast<UINT>(it->first));
      it = wm.keyPressedIn.erase(it);
    } else {
      ++it;
    }
  }
  return keys;
}

}  // namespace plat::user
