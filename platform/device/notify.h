// The navigation side's notification library stand-in. A program registers one window
// and the library posts its notifications there; every call is journaled ("notify").
// Scripts and tests deliver notifications through DeliverNotification.
#pragma once

#include "kernel/types.h"

// The program side, as the library exports it. Results: TRUE when the call was taken.
BOOL OrvelNotifyRegister(HWND window, DWORD client, DWORD options, UINT message);
BOOL OrvelNotifyRespond(HWND window, DWORD what, DWORD answer);
BOOL OrvelNotifyDeregister(HWND window, DWORD client, DWORD options);

namespace plat::device {

// Posts the registered message to the registered window with lParam code | detail << 16.
// FALSE when no window is registered.
BOOL DeliverNotification(WORD code, WORD detail);

}  // namespace plat::device
