/*
 * Keeps one map from key code to the window that key's press acted in. A fresh key-down erases the
 * key's entry, KeyActed or TakeKey records it, and repeats and releases check it before they act.
 */
#include "key_press.h"

#include <map>

namespace {

// For each key code whose press acted in a window, that window.
std::map<WPARAM, HWND>& PressedIn() {
  static std::map<WPARAM, HWND> pressedIn;
  return pressedIn;
}

// A key-down of a key already down.
bool IsRepeat(const MSG& msg) { return (msg.lParam & 0x40000000) != 0; }

// A null window never matches, and a key with no entry belongs to no window.
BOOL PressActedIn(HWND window, const MSG& msg) {
  auto it = PressedIn().find(msg.wParam);
  return window && it != PressedIn().end() && it->second == window;
}

}  // namespace

BOOL KeyMayAct(HWND window, const MSG& msg) {
  if (IsRepeat(msg)) return PressActedIn(window, msg);
  PressedIn().erase(msg.wParam);
  return TRUE;
}

void KeyActed(HWND window, const MSG& msg) { PressedIn()[msg.wParam] = window; }

BOOL TakeKey(HWND window, const MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    if (!KeyMayAct(window, msg)) return FALSE;
    KeyActed(window, msg);
    return TRUE;
  }
  const BOOL pressedHere = PressActedIn(window, msg);
  PressedIn().erase(msg.wParam);
  return pressedHere;
}

void ForgetKeysOf(HWND window) {
  for (auto it = PressedIn().begin(); it != PressedIn().end();)
    it = it->second == window ? PressedIn().erase(it) : std::next(it);
}
