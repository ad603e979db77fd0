// Input injection: the touch screen and the hardware keys, as the runner's script and
// tests drive them. Touch goes to the window under the point (topmost visible, enabled
// window, children before parents, window regions honoured) or to the capture window;
// keys go to the focus window, or as WM_HOTKEY to the window that registered the key.
// Both wake the target thread and count as input in the retrieval order.
#pragma once

#include <string_view>

#include "kernel/types.h"

namespace plat::user {

enum class Touch { Down, Move, Up };

// A touch at screen pixel (x, y): WM_LBUTTONDOWN / WM_MOUSEMOVE / WM_LBUTTONUP with client
// coordinates and MK_LBUTTON while down. Moves the cursor position too.
void InjectTouch(Touch what, int x, int y);
// A hardware key: WM_KEYDOWN / WM_KEYUP (or WM_HOTKEY on the way down when registered).
void InjectKey(UINT vk, bool down);

// "VK_UP", "VK_F1", "VK_MEDIA_PLAY_PAUSE", "0x26" or "38"; -1 when unknown.
int VirtualKeyFromName(std::string_view name);
// "IDOK", "IDYES", ... or a number; -1 when unknown.
int DialogAnswerFromName(std::string_view name);

}  // namespace plat::user
